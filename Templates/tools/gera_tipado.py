#!/usr/bin/python3
"""Writes the classes of the typed model from NFeTipado.table.

Every field the table names must be one of the vm60 field dictionary's
(Templates/vm60/Conversor/NFeDataSets.xml), every list's group one of its
groups, and every code written into a field with allowed values one of them;
a code layout 4.00 does not know is marked in the table as refused or as
written otherwise.

    gera_tipado.py [--check] [--table FILE --validate]

--check     compare with the files in the repository instead of writing them;
            exit status 1 when one differs
--table     read another table
--validate  check the table against the dictionary and write nothing;
            exit status 2 with the reasons when it fails
"""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
TABLE = os.path.join(HERE, "NFeTipado.table")
DICTIONARY = os.path.join(REPO, "Templates", "vm60", "Conversor", "NFeDataSets.xml")
HEADER = os.path.join(REPO, "typed", "kroNFeDataSetsTipado_Gerado.h")
SOURCE = os.path.join(REPO, "typed", "kroNFeDataSetsTipado_Gerado.cpp")


class TableError(Exception):
    pass


# ---- the table ---------------------------------------------------------------------


class Codes:
    def __init__(self, name, where):
        self.name, self.where = name, where
        self.rows = []  # (member, code of the table, code written, refused)
        self.fields = []


class Prop:
    def __init__(self, name, field, kind, args, where):
        self.name, self.field, self.kind, self.args, self.where = name, field, kind, args, where
        self.options = {}

    def option(self, key, default=None):
        return self.options.get(key, default)


class Klass:
    def __init__(self, name, where, is_list=False):
        self.name, self.where, self.is_list = name, where, is_list
        self.props, self.methods = [], []
        self.document = False
        self.hook = None
        self.item = self.opening = None
        self.groups = []


def unquote(text):
    return "" if text == '""' else text


def parse_table(path):
    codes, classes, current, table = {}, [], None, None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            text = raw.split("#", 1)[0].rstrip()
            if not text.strip():
                continue
            where = "%s:%d" % (os.path.basename(path), number)
            tokens = text.split()
            head = tokens[0]
            if head == "codes":
                table, current = Codes(tokens[1], where), None
                codes[table.name] = table
            elif head in ("class", "list"):
                table = None
                current = Klass(tokens[1], where, head == "list")
                if head == "class":
                    for option in tokens[2:]:
                        if option == "document":
                            current.document = True
                        elif option.startswith("hook="):
                            current.hook = option[5:]
                        else:
                            raise TableError("%s: unknown class option %s" % (where, option))
                else:
                    if len(tokens) < 4:
                        raise TableError("%s: list <Name> <item> <opening>" % where)
                    current.item, current.opening = tokens[2], tokens[3]
                    current.groups = tokens[4:]
                    wanted = {"none": 0, "item": 0, "cobranca": 0, "part": 1, "parts": 2}
                    if wanted.get(current.opening) != len(current.groups):
                        raise TableError("%s: opening %s with %d groups" % (where, current.opening, len(current.groups)))
                classes.append(current)
            elif head == "method":
                if current is None:
                    raise TableError("%s: method outside a class" % where)
                current.methods.append(text.strip()[len("method"):].strip())
            elif table is not None:
                if len(tokens) == 2:
                    table.rows.append((tokens[0], unquote(tokens[1]), unquote(tokens[1]), False))
                elif len(tokens) == 3 and tokens[2] == "refuse":
                    table.rows.append((tokens[0], unquote(tokens[1]), unquote(tokens[1]), True))
                elif len(tokens) == 4 and tokens[2] == "->":
                    table.rows.append((tokens[0], unquote(tokens[1]), unquote(tokens[3]), False))
                else:
                    raise TableError("%s: <member> <code> [refuse | -> <code>]" % where)
            elif current is not None:
                if len(tokens) < 3:
                    raise TableError("%s: <property> <field> <kind>" % where)
                name, field, kind = tokens[:3]
                rest = tokens[3:]
                args = []
                arity = {"cnpjcpf": 1, "fixed": 1, "float": 1, "code": 1, "sub": 2, "list": 1}.get(kind, 0)
                if kind not in ("text", "cnpjcpf", "integer", "fixed", "float", "date", "datetime", "code",
                                "held", "sub", "list"):
                    raise TableError("%s: unknown kind %s" % (where, kind))
                args, rest = rest[:arity], rest[arity:]
                if len(args) != arity:
                    raise TableError("%s: %s takes %d arguments" % (where, kind, arity))
                prop = Prop(name, None if field == "-" else field, kind, args, where)
                for option in rest:
                    key, _, value = option.partition("=")
                    if key not in ("digits", "init", "ctor", "noassign", "first", "last", "replace"):
                        raise TableError("%s: unknown option %s" % (where, option))
                    prop.options[key] = value if value else True
                if kind in ("fixed", "float") and not re.fullmatch(r"\d+\.\.\d+", args[0]):
                    raise TableError("%s: decimals as <a>..<b>" % where)
                if kind == "sub" and args[1] not in ("replace", "assign"):
                    raise TableError("%s: sub <Class> replace|assign" % where)
                if (field == "-") != (kind in ("sub", "list", "held")):
                    raise TableError("%s: %s %s a field" % (where, kind, "takes no" if field == "-" else "needs"))
                current.props.append(prop)
            else:
                raise TableError("%s: a line outside a table or class" % where)
    return codes, classes


# ---- the dictionary ------------------------------------------------------------------


def load_dictionary(path):
    groups, fields = set(), {}
    root = ET.parse(path).getroot()
    for group in root:
        groups.add(group.tag)
        for node in list(group)[0]:
            name = node.get("nome")
            # A name that two groups hold reaches the first of them.
            fields.setdefault(name.lower(), node.get("enum"))
    return groups, fields


def check(codes, classes, groups, fields):
    errors = []
    names = {k.name for k in classes}
    for klass in classes:
        for group in klass.groups:
            if group not in groups:
                errors.append("%s: group %s is not in the dictionary" % (klass.where, group))
        if klass.is_list and klass.item not in names:
            errors.append("%s: item class %s has no table" % (klass.where, klass.item))
        for prop in klass.props:
            targets = [prop.field] + (prop.args[:1] if prop.kind == "cnpjcpf" else [])
            for field in filter(None, targets):
                if field.lower() not in fields:
                    errors.append("%s: field %s is not in the dictionary" % (prop.where, field))
            if prop.kind in ("sub", "list") and prop.args[0] not in names:
                errors.append("%s: class %s has no table" % (prop.where, prop.args[0]))
            allowed = fields.get((prop.field or "").lower())
            if prop.kind == "code":
                table = codes.get(prop.args[0])
                if table is None:
                    errors.append("%s: code table %s is missing" % (prop.where, prop.args[0]))
                    continue
                table.fields.append(prop.field)
                if allowed:
                    for member, _, code, refused in table.rows:
                        if code and not refused and code not in allowed.split(","):
                            errors.append("%s: code %s of %s (%s) is not allowed in %s" %
                                          (prop.where, code, table.name, member, prop.field))
            elif prop.kind == "integer" and allowed:
                digits = int(prop.option("digits", 0))
                for value in allowed.split(","):
                    if value.startswith("0") and len(value) > 1 and len(value) != digits:
                        errors.append("%s: %s allows %s: give digits=%d" % (prop.where, prop.field, value, len(value)))
    for table in codes.values():
        if not table.fields:
            errors.append("%s: code table %s is used by no property" % (table.where, table.name))
    if errors:
        raise TableError("\n".join(errors))


# ---- C++ ---------------------------------------------------------------------------------


def cpp_type(prop):
    return {
        "text": "std::string", "cnpjcpf": "std::string", "held": "std::string", "integer": "int",
        "fixed": "Currency", "float": "double", "date": "TDateTime", "datetime": "TDateTime",
    }.get(prop.kind, prop.args[0] if prop.kind == "code" else None)


def param_type(prop):
    t = cpp_type(prop)
    return "const %s&" % t if t in ("std::string", "TDateTime") else t


def initial(prop):
    init = prop.option("init")
    if init:
        return "%s::%s" % (prop.args[0], init) if prop.kind == "code" else init
    return {"integer": "0", "float": "0.0"}.get(prop.kind, "")


def text_of(prop):
    if prop.kind == "integer":
        digits = int(prop.option("digits", 0))
        return "FormatarInteiro(aValor%s)" % (", %d" % digits if digits else "")
    if prop.kind in ("fixed", "float"):
        a, b = prop.args[0].split("..")
        return "FormatarDecimal(aValor, %s, %s)" % (a, b)
    return {"date": "FormatarData(aValor)", "datetime": "FormatarDataHora(aValor)"}[prop.kind]


def write_of(prop):
    if prop.kind == "text":
        return 'GravarTexto(aAlvo, "%s", aValor);' % prop.field
    if prop.kind == "cnpjcpf":
        return 'GravarDocumento(aAlvo, "%s", "%s", aValor);' % (prop.field, prop.args[0])
    if prop.kind == "code":
        return 'GravarCodigo(aAlvo, "%s", kCodigos%s, aValor, "%s");' % (prop.field, prop.args[0], prop.args[0])
    if prop.kind == "held":
        return None
    return 'Gravar(aAlvo, "%s", %s);' % (prop.field, text_of(prop))


def values(klass):
    return [p for p in klass.props if p.kind not in ("sub", "list")]


def base_of(klass):
    return "TListaNFe<%s>" % klass.item if klass.is_list else "TObjetoNFe"


def declare(klass):
    out = ["class %s : public %s {" % (klass.name, base_of(klass)), " public:"]
    out.append("  %s();" % klass.name)
    out.append("  ~%s() override;" % klass.name)
    out.append("  // Copies the values set on aSource, writing them into this object's note.")
    out.append("  void Assign(const %s& aSource);" % klass.name)
    for prop in klass.props:
        t = cpp_type(prop)
        if prop.kind in ("sub", "list"):
            cls = prop.args[0]
            out.append("  %s& %s() const { return *F%s; }" % (cls, prop.name, prop.name))
            if prop.kind == "sub" and prop.args[1] == "assign":
                out.append("  // Copies the given object into the held one.")
                out.append("  void Set%s(const %s& aValor);" % (prop.name, cls))
            elif prop.kind == "list" and not prop.option("replace"):
                out.append("  // The held list takes the given list's items.")
                out.append("  void Set%s(const %s& aValor);" % (prop.name, cls))
            else:
                out.append("  std::shared_ptr<%s> %sPtr() const { return F%s; }" % (cls, prop.name, prop.name))
                out.append("  // Holds the given object from now on; writes nothing.")
                out.append("  void Set%s(std::shared_ptr<%s> aValor);" % (prop.name, cls))
        else:
            ret = "const %s&" % t if t in ("std::string", "TDateTime") else t
            out.append("  %s %s() const { return F%s; }" % (ret, prop.name, prop.name))
            out.append("  void Set%s(%s aValor) { Put%s(aValor, TAlvo::Atual); }" % (prop.name, param_type(prop), prop.name))
    for method in klass.methods:
        out.append("  %s" % method)
    out.append("")
    out.append(" private:")
    for i, prop in enumerate(values(klass)):
        out.append("  void Put%s(%s aValor, TAlvo aAlvo);" % (prop.name, param_type(prop)))
    for prop in klass.props:
        if prop.kind in ("sub", "list"):
            out.append("  std::shared_ptr<%s> F%s;" % (prop.args[0], prop.name))
        else:
            init = initial(prop)
            out.append("  %s F%s%s;" % (cpp_type(prop), prop.name, " = " + init if init else "{}"))
    if values(klass):
        out.append("  std::bitset<%d> fDefinidos;" % len(values(klass)))
    out.append("};")
    return "\n".join(out)


def define(klass):
    out, name = [], klass.name
    vals = values(klass)
    index = {p.name: i for i, p in enumerate(vals)}
    ctor_base = ""
    if klass.is_list:
        opening = {"none": "Nada", "item": "Item", "cobranca": "Cobranca", "part": "Parte", "parts": "DuasPartes"}
        args = ["TAbertura::%s" % opening[klass.opening]] + ['"%s"' % g for g in klass.groups]
        ctor_base = " : %s(%s)" % (base_of(klass), ", ".join(args))
    out.append("%s::%s()%s {" % (name, name, ctor_base))
    if klass.document:
        out.append("  TEscopoDocumento escopo;")
    for prop in klass.props:
        if prop.kind in ("sub", "list"):
            out.append("  F%s = std::make_shared<%s>();" % (prop.name, prop.args[0]))
    for prop in vals:
        if prop.option("ctor"):
            out.append("  Put%s(%s, TAlvo::Proprio);" % (prop.name, prop.option("ctor")))
    if klass.hook:
        out.append("  %s();" % klass.hook)
    out.append("}")
    out.append("")
    out.append("%s::~%s() = default;" % (name, name))
    out.append("")
    for prop in klass.props:
        if prop.kind == "sub" and prop.args[1] == "assign":
            out.append("void %s::Set%s(const %s& aValor) { F%s->Assign(aValor); }" % (name, prop.name, prop.args[0], prop.name))
            out.append("")
        elif prop.kind == "list" and not prop.option("replace"):
            out.append("void %s::Set%s(const %s& aValor) { F%s->AssignLista(aValor); }" % (name, prop.name, prop.args[0], prop.name))
            out.append("")
        elif prop.kind in ("sub", "list"):
            out.append("void %s::Set%s(std::shared_ptr<%s> aValor) {" % (name, prop.name, prop.args[0]))
            out.append('  if (!aValor) throw EConvertError("%s.%s: no object");' % (name, prop.name))
            out.append("  F%s = std::move(aValor);" % prop.name)
            out.append("}")
            out.append("")
    for prop in vals:
        out.append("void %s::Put%s(%s aValor, TAlvo aAlvo) {" % (name, prop.name, param_type(prop)))
        out.append("  F%s = aValor;" % prop.name)
        out.append("  fDefinidos.set(%d);" % index[prop.name])
        w = write_of(prop)
        if w:
            out.append("  " + w)
        else:
            out.append("  (void)aAlvo;")
        out.append("}")
        out.append("")
    order = ([p for p in klass.props if p.option("first")] +
             [p for p in klass.props if not p.option("first") and not p.option("last")] +
             [p for p in klass.props if p.option("last")])
    out.append("void %s::Assign(const %s& aSource) {" % (name, name))
    out.append("  if (&aSource == this) return;")
    for prop in order:
        if prop.option("noassign"):
            continue
        if prop.kind == "sub":
            out.append("  F%s->Assign(*aSource.F%s);" % (prop.name, prop.name))
        elif prop.kind == "list":
            out.append("  F%s->AssignLista(*aSource.F%s);" % (prop.name, prop.name))
        else:
            out.append("  if (aSource.fDefinidos[%d]) Put%s(aSource.F%s, TAlvo::Proprio);" %
                       (index[prop.name], prop.name, prop.name))
    if klass.is_list:
        out.append("  AssignLista(aSource);")
    out.append("}")
    return "\n".join(out)


def codes_header(table):
    out = ["inline constexpr TCodigo<%s> kCodigos%s[] = {" % (table.name, table.name)]
    for member, code, written, refused in table.rows:
        note = ""
        if written != code:
            note = "  // \"%s\" is no code of layout 4.00" % code
        out.append('    {%s::%s, "%s"%s},%s' % (table.name, member, written, ", true" if refused else "", note))
    out.append("};")
    out.append("inline std::span<const TCodigo<%s>> CodigosDe(%s) { return kCodigos%s; }" % (table.name, table.name, table.name))
    return "\n".join(out)


GENERATED = "// Generated by Templates/tools/gera_tipado.py from NFeTipado.table: do not edit.\n// clang-format off\n"


def render(codes, classes):
    h = [GENERATED.rstrip(), "#pragma once", "", "// Included by typed/kroNFeDataSetsTipado.h.", "", "namespace kro {", ""]
    h.append("// ---- code tables ----")
    h.append("")
    for table in codes.values():
        h.append("// %s" % ", ".join(table.fields))
        h.append(codes_header(table))
        h.append("")
    h.append("// ---- classes ----")
    h.append("")
    for klass in classes:
        h.append("class %s;" % klass.name)
    h.append("")
    for klass in classes:
        h.append(declare(klass))
        h.append("")
    h.append("}  // namespace kro")
    c = [GENERATED.rstrip(), '#include "typed/kroNFeDataSetsTipado.h"', "", "namespace kro {", ""]
    for klass in classes:
        c.append("// ---- %s ----" % klass.name)
        c.append("")
        c.append(define(klass))
        c.append("")
    c.append("}  // namespace kro")
    return "\n".join(h) + "\n", "\n".join(c) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--table", default=TABLE)
    parser.add_argument("--validate", action="store_true")
    options = parser.parse_args()
    try:
        codes, classes = parse_table(options.table)
        groups, fields = load_dictionary(DICTIONARY)
        check(codes, classes, groups, fields)
    except TableError as error:
        print(error, file=sys.stderr)
        return 2
    if options.validate:
        return 0
    stale = []
    for path, text in zip((HEADER, SOURCE), render(codes, classes)):
        if options.check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        stale.append(path)
            except FileNotFoundError:
                stale.append(path)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    for path in stale:
        print("%s is not what the table gives" % os.path.relpath(path, REPO), file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
