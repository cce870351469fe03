"""An omniidl back end that lists what the IDL declares, so that no test can forget a type or an operation.

It writes inventory.h. Each list is a macro that applies its argument to every row.
"""
from omniidl import idlast, idltype

from kepcxx_mapping import class_name, operations_of, type_code, type_code_name


def declarations(scope):
    for decl in scope:
        if isinstance(decl, idlast.Module):
            yield from declarations(decl.definitions())
        elif isinstance(decl, idlast.Typedef):
            yield from decl.declarators()
        elif not isinstance(decl, (idlast.Const, idlast.Forward)):
            yield decl
            if isinstance(decl, idlast.Interface):
                yield from declarations(decl.declarations())


def stock_name(decl, prefix=""):
    return "::".join([*decl.scopedName()[:-1], prefix + decl.identifier()])


def operation_row(interface, operation):
    request = [p.paramType() for p in operation.parameters if p.is_in()]
    reply = [operation.result, *(p.paramType() for p in operation.parameters if p.is_out())]
    types = lambda kinds: ", ".join(type_code(kind) for kind in kinds if kind.kind() != idltype.tk_void)
    description = f'"{operation.name}", {int(operation.oneway)}, {{{types(request)}}}, {{{types(reply)}}}'
    raised = class_name(operation.raises[0]) if operation.raises else "void"
    return f"{class_name(interface)}, {operation.method}, {raised}, {description}"


def run(tree, _):
    everything = list(declarations(tree.declarations()))
    interfaces = [decl for decl in everything if isinstance(decl, idlast.Interface)]
    lists = {
        "TYPE_CODES": [f"{type_code_name(decl)}, {stock_name(decl, '_tc_')}" for decl in everything],
        "STRUCTURES": [class_name(decl) for decl in everything
                       if isinstance(decl, (idlast.Struct, idlast.Union, idlast.Exception))],
        "STOCK_INTERFACES": map(stock_name, interfaces),
        "OPERATIONS": [operation_row(i, operation) for i in interfaces for operation in operations_of(i)],
    }
    with open("inventory.h", "w") as header:
        for name, rows in lists.items():
            print(f"#define FOR_{name}(X)", *(f"X({row})" for row in rows), sep=" \\\n    ", end="\n\n", file=header)
