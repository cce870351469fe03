"""What an IDL name or type is in C++."""
from collections import namedtuple

from omniidl import idlast, idltype


class Unsupported(Exception):
    pass


# `held` is the type of a member or an element. `pointee` is what a call hands over on the heap, if anything.
Basic = namedtuple("Basic", "kind held pointee", defaults=[None])
BASIC = {
    idltype.tk_void: Basic("void", "void"),
    idltype.tk_boolean: Basic("boolean", "CORBA_Boolean"),
    idltype.tk_octet: Basic("octet", "CORBA_Octet"),
    idltype.tk_short: Basic("short", "std::int16_t"),
    idltype.tk_ushort: Basic("ushort", "std::uint16_t"),
    idltype.tk_long: Basic("long", "std::int32_t"),
    idltype.tk_ulong: Basic("ulong", "std::uint32_t"),
    idltype.tk_float: Basic("float", "float"),
    idltype.tk_string: Basic("string", "CORBA_String_var", "char"),
    idltype.tk_wstring: Basic("wstring", "CORBA_WString_var", "char16_t"),
    idltype.tk_any: Basic("any", "CORBA_Any", "CORBA_Any"),
    idltype.tk_TypeCode: Basic("TypeCode", "CORBA_TypeCode_var", "CORBA_TypeCode"),
}
TEXTS = (idltype.tk_string, idltype.tk_wstring)

Operation = namedtuple("Operation", "name method result parameters raises oneway")


def operations_of(interface):
    """The interface's own operations, in their order. `name` is the one on the wire."""
    operations = []
    for item in interface.callables():
        if isinstance(item, idlast.Operation):
            name = item.identifier()
            operations.append(Operation(name, name, item.returnType(), item.parameters(), item.raises(), item.oneway()))
        elif item.readonly():
            operations += [Operation(f"_get_{name}", name, item.attrType(), [], [], False) for name in item.identifiers()]
        else:
            raise Unsupported(f"the writable attribute at line {item.line()}")
    return operations


def short_name(decl):
    """The identifier, with a leading underscore that only its repository id has kept."""
    return ("_" if f"/_{decl.identifier()}:" in decl.repoId() else "") + decl.identifier()


def flattened(decl, name, local):
    """Modules become a prefix, and an interface is a class around its types. `local` leaves that class out."""
    scope = decl.scopedName()[:-1]
    if scope and scope != ["CORBA"] and isinstance(idlast.findDecl(scope), idlast.Interface):
        return name if local else "_".join(scope) + "::" + name
    return "_".join([*scope, name])


def class_name(decl):
    return flattened(decl, short_name(decl), local=False)


def local_name(decl):
    return flattened(decl, short_name(decl), local=True)


def type_code_name(decl, local=False):
    return flattened(decl, "_tc_" + short_name(decl), local)


def basic(kind):
    if kind.kind() not in BASIC or (kind.kind() in TEXTS and kind.bound()):
        raise Unsupported(f"a type of the kind {kind.kind()}")
    return BASIC[kind.kind()]


def is_reference(kind):
    return kind.kind() == idltype.tk_objref


def held_type(kind):
    if isinstance(kind, idltype.Declared):
        return class_name(kind.decl()) + ("_var" if is_reference(kind) else "")
    if isinstance(kind, idltype.Sequence):
        if kind.bound():
            raise Unsupported("a bounded sequence")
        return f"OBSequence<{held_type(kind.seqType())}>"
    return basic(kind).held


def pointee_type(kind):
    """What a result or an out-argument points to, or None for a number or an enumeration."""
    real = kind.unalias()
    if is_reference(real):
        return class_name(real.decl())
    if real.kind() in (idltype.tk_struct, idltype.tk_union, idltype.tk_sequence):
        return held_type(kind)
    return None if real.kind() == idltype.tk_enum else basic(real).pointee


def owned_type(kind):
    pointee = pointee_type(kind)
    return f"{pointee}*" if pointee else held_type(kind)


def parameter_type(parameter):
    kind = parameter.paramType()
    if parameter.is_in() and parameter.is_out():
        raise Unsupported(f"the inout parameter {parameter.identifier()}")
    if parameter.is_out():
        return owned_type(kind) + "&"
    if not pointee_type(kind) or is_reference(kind.unalias()):
        return owned_type(kind)
    return f"const {owned_type(kind)}" if kind.unalias().kind() in TEXTS else f"const {held_type(kind)}&"


def sequences_in(kind):
    """The anonymous sequences that a type is written with, the innermost first."""
    return [*sequences_in(kind.seqType()), kind] if isinstance(kind, idltype.Sequence) else []


def has_alias_element(sequence):
    return sequence.seqType().kind() == idltype.tk_alias


def element_info(sequence):
    return f"OBConstructedInfo<{type_code(sequence.seqType())}>"


def type_code(kind):
    """An expression for the TypeCode."""
    if isinstance(kind, idltype.Declared):
        return type_code_name(kind.decl())
    if isinstance(kind, idltype.Sequence):
        return f"OBInfo<{held_type(kind)}>::type()"
    return f"OB::basicType(CORBA_tk_{basic(kind).kind})"
