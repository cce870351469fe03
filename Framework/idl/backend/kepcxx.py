"""The omniidl back end that turns the platform's IDL into C++ over the ORB layer.

    omniidl -p DIR -bkepcxx [-Wbinclude=FOLDER] FILE.idl
        FILE.h and FILE.cpp: types, stubs, type support and TypeCode constants. The headers of the IDL files that FILE
        includes are looked for under FOLDER.
    omniidl -p DIR -bkepcxx -Wbskeletons=NAME [-Wbonly=CLASS] [-Wbheader=HEADER] FILE.idl
        NAME.h and NAME.cpp: the skeleton of every interface, or of one. HEADER, FILE.h by default, has the stubs and
        any base skeleton that is not made here.

The code only lists members and operations; the layer's templates do the work. IDL that the platform does not use is
refused, not guessed at.
"""
import os
import sys

from omniidl import idlast, idltype

from kepcxx_mapping import (Unsupported, class_name, element_info, has_alias_element, held_type, local_name,
                            operations_of, owned_type, parameter_type, sequences_in, type_code, type_code_name)


class Output:
    """A header and its source file."""

    def __init__(self):
        self.header = []
        self.source = []

    def write(self, name, idl_file, headers):
        banner = f"// Generated from {os.path.basename(idl_file)}. Do not edit."
        includes = lambda paths: "\n".join(f'#include "{path}"' for path in paths)
        with open(f"{name}.h", "w") as header:
            print(f"{banner}\n#pragma once", includes(headers), *self.header, sep="\n\n", file=header)
        with open(f"{name}.cpp", "w") as source:
            print(banner, includes([f"{name}.h", "orb/call.h"]), *self.source, sep="\n\n", file=source)


def indented(lines):
    return "".join(f"    {line}\n" if line else "\n" for line in lines)


def members_of(decl):
    """(name, type) of each member of a structure or an exception."""
    return [(d.identifier(), member.memberType()) for member in decl.members() for d in plain(member.declarators())]


def branches_of(union):
    """(name, type, enumerator) of each branch. OBUnion wants one branch for each enumerator, in their order."""
    tag = union.switchType().unalias()
    labels = [[label.value() for label in case.labels() if not label.default()] for case in union.cases()]
    if tag.kind() != idltype.tk_enum or labels != [[enumerator] for enumerator in tag.decl().enumerators()]:
        raise Unsupported(f"the labels of the union {union.identifier()}")
    return [(case.declarator().identifier(), case.caseType(), label) for case, [label] in zip(union.cases(), labels)]


def plain(declarators):
    if any(declarator.sizes() for declarator in declarators):
        raise Unsupported("an array")
    return declarators


def signature(operation, scope=""):
    parameters = ", ".join(f"{parameter_type(p)} {p.identifier()}" for p in operation.parameters)
    return f"{owned_type(operation.result)} {scope}{operation.method}({parameters})"


def top_level(definitions):
    """The declarations of the main file, with its modules opened."""
    for decl in definitions:
        if isinstance(decl, idlast.Module):
            yield from top_level(decl.definitions())
        elif decl.mainFile():
            yield decl


class Stubs(Output):
    """Each kind of declaration has a `declare_`, which gives the lines that introduce its name in its scope, and a
    `define_`, which writes the rest at file scope."""

    def __init__(self, tree):
        super().__init__()
        self.supported_sequences = set()
        for decl in top_level(tree.declarations()):
            self.header.append("\n".join(self.declare(decl, "KEP_API extern")))
            self.define(decl)

    def declare(self, decl, storage):
        declare = getattr(self, f"declare_{type(decl).__name__.lower()}", None)
        if not declare:
            raise Unsupported(f"the {type(decl).__name__} at line {decl.line()}")
        constants = [f"{storage} const OBTypeCodeConst {type_code_name(d, local=True)};" for d in self.types_in(decl)]
        return declare(decl) + constants

    def define(self, decl):
        if self.types_in(decl):
            getattr(self, f"define_{type(decl).__name__.lower()}")(decl)

    @staticmethod
    def types_in(decl):
        if isinstance(decl, idlast.Typedef):
            return plain(decl.declarators())
        return [] if isinstance(decl, (idlast.Const, idlast.Forward)) else [decl]

    def declare_const(self, const):
        if not isinstance(const.value(), int):
            raise Unsupported(f"the constant {const.identifier()}")
        return [f"static constexpr {held_type(const.constType())} {local_name(const)} = {const.value()};"]

    def declare_typedef(self, typedef):
        aliased = typedef.aliasType()
        lines = [f"using {local_name(d)} = {held_type(aliased)};" for d in typedef.declarators()]
        if aliased.unalias().kind() == idltype.tk_sequence:
            lines += [f"using {local_name(d)}_var = OBSeqVar<{local_name(d)}>;" for d in typedef.declarators()]
        return lines

    def declare_enum(self, enum):
        enumerators = indented(f"{local_name(enumerator)}," for enumerator in enum.enumerators())
        return f"enum {local_name(enum)} : std::uint32_t {{\n{enumerators}}};".splitlines()

    def declare_struct(self, struct):
        return [f"struct {local_name(struct)};"]

    def declare_union(self, decl):
        return [f"class {local_name(decl)};"]

    declare_exception = declare_union

    def declare_interface(self, decl):
        name = class_name(decl)
        return [f"class {name};", f"using {name}_ptr = {name}*;", f"using {name}_var = OBObjVar<{name}>;"]

    declare_forward = declare_interface

    def define_typedef(self, typedef):
        self.support_sequences(typedef.aliasType())
        for declarator in typedef.declarators():
            self.define_type_code(declarator, "describeAlias(", f", {type_code(typedef.aliasType())}")

    def define_enum(self, enum):
        self.support(enum, class_name(enum))
        self.define_members_type_code(enum, "enum", [f'{{"{e.identifier()}"}}' for e in enum.enumerators()])

    def define_struct(self, struct):
        name, members = class_name(struct), members_of(struct)
        self.header.append(f"struct {name} {{\n{self.fields(members)}}};")
        values = "".join(f", value.{member}" for member, _ in members)
        self.define_marshalling(name, f"OB::marshalAll(out{values});", f"OB::unmarshalAll(in{values});")
        self.support_members(struct, "struct", members)

    def define_exception(self, exception):
        name, own, members = class_name(exception), local_name(exception), members_of(exception)
        parameters = ", ".join(f"{held_type(kind)} {member}_" for member, kind in members)
        initializers = ", ".join(f"{member}(std::move({member}_))" for member, _ in members)
        values = "".join(f", {member}" for member, _ in members)
        self.header.append(f"class KEP_API {name} : public CORBA_UserException {{\npublic:\n" + indented([
            f'static constexpr const char* _OB_id = "{exception.repoId()}";',
            "",
            f"{own}() = default;",
            *([f"{own}({parameters})", f"    : {initializers} {{}}"] if members else []),
            "",
            "[[noreturn]] void _raise() const override { throw *this; }",
            f"CORBA_UserException* _OB_clone() const override {{ return new {own}(*this); }}",
            "const char* _OB_typeId() const override { return _OB_id; }",
            "void _OB_marshalMembers(OBOutput& out) const override;",
            "void _OB_unmarshalMembers(OBInput& in);",
            "",
        ]) + self.fields(members) + "};")
        self.source.append(f"void {name}::_OB_marshalMembers(OBOutput& out) const {{ OB::marshalAll(out{values}); }}")
        self.source.append(f"void {name}::_OB_unmarshalMembers(OBInput& in) {{ OB::unmarshalAll(in{values}); }}")
        self.define_marshalling(name, "out.putString(value._OB_typeId()); value._OB_marshalMembers(out);",
                                "in.getString(); value._OB_unmarshalMembers(in);")
        self.support_members(exception, "except", members)

    def define_union(self, union):
        name, branches = class_name(union), branches_of(union)
        types = ", ".join(held_type(kind) for kind in [union.switchType(), *(kind for _, kind, _ in branches)])
        accessors = indented(line for branch in branches for line in self.accessors(*branch))
        self.header.append(f"class {name} : public OBUnion<{types}> {{\npublic:\n{accessors}}};")
        self.define_marshalling(name, "value._OB_marshal(out);", "value._OB_unmarshal(in);")
        self.support(union, name)
        members = (f'{{"{branch}", {type_code(kind)}, {class_name(label)}}}' for branch, kind, label in branches)
        self.define_type_code(union, "describeUnion(", f", {type_code(union.switchType())}, {self.listed(members)}")

    @staticmethod
    def accessors(name, kind, label):
        held, body = held_type(kind), f"{{ return branch<{class_name(label)}>(); }}"
        if kind.unalias().kind() in (idltype.tk_string, idltype.tk_wstring):
            yield f"const {owned_type(kind)} {name}() const {body}"
        else:
            yield f"const {held}& {name}() const {body}"
            yield f"{held}& {name}() {body}"
        yield f"void {name}({held} value) {{ select<{class_name(label)}>(std::move(value)); }}"

    def define_interface(self, interface):
        name, operations = class_name(interface), operations_of(interface)
        bases = [class_name(base) for base in interface.inherits()] or ["CORBA_Object"]
        if len(bases) > 1:
            raise Unsupported(f"the multiple inheritance of {name}")
        nested = [line for decl in interface.declarations() for line in self.declare(decl, "static")]
        self.header.append(f"class KEP_API {name} : public virtual {bases[0]} {{\npublic:\n" + indented([
            f'static constexpr const char* _OB_id = "{interface.repoId()}";',
            *nested,
            "",
            f"static {name}* _narrow(CORBA_Object* object);",
            f"static {name}* _unchecked_narrow(CORBA_Object* object);",
            f"static {name}* _duplicate({name}* object) {{ return OBDuplicate(object); }}",
            f"static {name}* _nil() {{ return nullptr; }}",
            "const char* _OB_typeId() const override { return _OB_id; }",
            "void* _OB_narrowHelp(std::string_view id) override;",
            "",
            *(f"virtual {signature(operation)};" for operation in operations),
        ]) + "};")
        self.source.append(f"{name}* {name}::_narrow(CORBA_Object* object) {{ return OB::narrow<{name}>(object); }}")
        self.source.append(f"{name}* {name}::_unchecked_narrow(CORBA_Object* object) {{\n"
                           f"    return OB::uncheckedNarrow<{name}>(object);\n}}")
        self.source.append(f"void* {name}::_OB_narrowHelp(std::string_view id) {{\n"
                           f"    return id == _OB_id ? this : {bases[0]}::_OB_narrowHelp(id);\n}}")
        self.source += [self.stub_method(name, operation) for operation in operations]
        self.support(interface, f"{name}_var")
        self.define_type_code(interface, "describeInterface(", "")
        for decl in interface.declarations():
            self.define(decl)

    @staticmethod
    def stub_method(interface, operation):
        types = ", ".join([owned_type(operation.result), *map(class_name, operation.raises)])
        invoke = "invokeOneway" if operation.oneway else f"invoke<{types}>"
        arguments = "".join(f", OB::{'out' if p.is_out() else 'in'}({p.identifier()})" for p in operation.parameters)
        return (f"{signature(operation, interface + '::')} {{\n"
                f'    return OB::{invoke}(*this, "{operation.name}"{arguments});\n}}')

    @staticmethod
    def fields(members):
        return indented(f"{held_type(kind)} {member}{{}};" for member, kind in members)

    @staticmethod
    def listed(members):
        return "{\n" + indented(f"    {member}," for member in members) + "    }"

    def define_marshalling(self, name, marshal, unmarshal):
        functions = {f"void OBMarshal(const {name}& value, OBOutput& out)": marshal,
                     f"void OBUnmarshal({name}& value, OBInput& in)": unmarshal}
        self.header.append("\n".join(f"KEP_API {head};" for head in functions))
        self.source += [f"{head} {{\n    {body}\n}}" for head, body in functions.items()]

    def support(self, decl, cxx_type):
        self.header.append(f"template <>\nstruct OBInfo<{cxx_type}> : OBConstructedInfo<{type_code_name(decl)}> {{}};")

    def support_members(self, decl, kind, members):
        self.support(decl, class_name(decl))
        for _, member_type in members:
            self.support_sequences(member_type)
        self.define_members_type_code(decl, kind, [f'{{"{member}", {type_code(t)}}}' for member, t in members])

    def support_sequences(self, kind):
        """The layer supports every sequence, but only the IDL knows when its element is an alias."""
        for sequence in filter(has_alias_element, sequences_in(kind)):
            if held_type(sequence) not in self.supported_sequences:
                self.supported_sequences.add(held_type(sequence))
                self.header.append(f"template <>\nstruct OBInfo<{held_type(sequence)}>"
                                   f" : OBSequenceInfo<{element_info(sequence)}> {{}};")

    def define_members_type_code(self, decl, kind, members):
        self.define_type_code(decl, f"describeMembers(CORBA_tk_{kind}, ", f", {self.listed(members)}")

    def define_type_code(self, decl, before, after):
        self.source.append(f"constinit const OBTypeCodeConst {type_code_name(decl)}([] {{\n"
                           f'    return OB::{before}"{decl.repoId()}", "{decl.identifier()}"{after});\n}});')


class Skeletons(Output):
    def __init__(self, interfaces):
        super().__init__()
        for interface in interfaces:
            self.define(interface)

    def define(self, interface):
        stub, operations = class_name(interface), operations_of(interface)
        name = f"{stub}_skel"
        base = class_name(interface.inherits()[0]) + "_skel" if interface.inherits() else "CORBA_Object_skel"
        head = f"class KEP_API {name} : public virtual {stub}, public virtual {base} {{\npublic:\n"
        self.header.append(head + indented([
            *(f"{signature(operation)} override = 0;" for operation in operations),
            "",
            "bool _OB_dispatch(OBRequest& request) override;",
        ]) + "};")
        rows = [self.row(stub, operation) for operation in sorted(operations, key=lambda operation: operation.name)]
        self.source.append(f"bool {name}::_OB_dispatch(OBRequest& request) {{\n" + indented([
            f"static constexpr OB::Operation<{stub}> kOperations[] = {{",
            *rows,
            "};",
            f"return OB::dispatch<{stub}>(kOperations, *this, request) || {base}::_OB_dispatch(request);",
        ]) + "}")

    @staticmethod
    def row(stub, operation):
        arguments = ", ".join([f"&{stub}::{operation.method}", *map(class_name, operation.raises)])
        return f'    {{"{operation.name}", OB::serve<{arguments}>}},'


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def generate(tree, options):
    name = stem(tree.file())
    if "skeletons" in options:
        interfaces = [decl for decl in top_level(tree.declarations()) if isinstance(decl, idlast.Interface)]
        wanted = [i for i in interfaces if options.get("only") in (None, class_name(i))]
        Skeletons(wanted).write(options["skeletons"], tree.file(), [options.get("header", f"{name}.h")])
    else:
        included = dict.fromkeys(stem(decl.file()) for decl in tree.declarations() if not decl.mainFile())
        headers = [os.path.join(options.get("include", ""), f"{other}.h") for other in included]
        Stubs(tree).write(name, tree.file(), ["orb/corba.h", *headers])


def run(tree, args):
    try:
        generate(tree, dict(arg.split("=", 1) for arg in args))
    except Unsupported as what:
        sys.exit(f"{tree.file()}: {what} has no C++ mapping here")
