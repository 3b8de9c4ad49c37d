#!/usr/bin/python3
"""Writes the field dictionaries of the NF-e group datasets from NFeDataSets.table.

For every layout of the table, each field's size, allowed values, label and
empty-tag rule come from that layout's official schema, and the table's
field order is checked against the schema's. The sibling tables
NFeDataSets_*.table are read the same way after it; a layout of theirs whose
schema is "-" has no schema at hand and takes sizes from the table.

    gera_nfedatasets.py [--schemas DIR] [--check]

--schemas  folder of the official schema packages (default: $KRO_SHARED/schemas,
           else ../shared/schemas beside the repository)
--check    compare with the files in the repository instead of writing them;
           exit status 1 when one differs
"""

import argparse
import os
import re
import sys

from lxml import etree

try:
    import re._parser as sre_parse  # Python 3.11 and later
except ImportError:  # pragma: no cover
    import sre_parse

XS = "{http://www.w3.org/2001/XMLSchema}"
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
TABLE = os.path.join(HERE, "NFeDataSets.table")


def tables():
    siblings = sorted(
        os.path.join(HERE, n) for n in os.listdir(HERE) if n.startswith("NFeDataSets_") and n.endswith(".table")
    )
    return [TABLE] + siblings

HANDLE_SIZE = 10
# Room for a value written with XML escapes: one character may become "&quot;".
ESCAPE_ROOM = 6
# The omit marker "NULL" fits every field.
MIN_SIZE = 4
LABEL_MAX = 150
TEXT_TYPES = {"xs:string", "xs:normalizedString", "xs:token"}


class TableError(Exception):
    pass


# ---- the table ---------------------------------------------------------------


class Layout:
    def __init__(self, name, schema, output):
        self.name, self.schema, self.output = name, schema, output


class Group:
    def __init__(self, name, path, line):
        self.name, self.path, self.line = name, path, line
        self.master = None
        self.whole = self.multi = False
        self.only = None
        self.fields = []

    def applies(self, layout):
        return self.only is None or layout in self.only


class Field:
    def __init__(self, name, line):
        self.name, self.line = name, line
        self.path = None
        self.required = False
        self.empty = False
        self.size = None
        self.sizes = {}
        self.rec = None
        self.recs = {}
        self.only = None

    def applies(self, layout):
        return self.only is None or layout in self.only

    def rec_of(self, layout):
        return self.recs.get(layout, self.rec)

    @property
    def written(self):
        return self.name.split("_", 1)[0]


def parse_table(path):
    layouts, groups, group = [], [], None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            text = raw.split("#", 1)[0].rstrip()
            if not text.strip():
                continue
            tokens = text.split()
            where = "%s:%d" % (os.path.basename(path), number)
            if tokens[0] == "layout":
                if len(tokens) != 4:
                    raise TableError("%s: layout <name> <schema> <output>" % where)
                layouts.append(Layout(*tokens[1:]))
            elif tokens[0] == "group":
                if len(tokens) < 3:
                    raise TableError("%s: group <NAME> <path>" % where)
                group = Group(tokens[1], None if tokens[2] == "-" else tokens[2], where)
                for option in tokens[3:]:
                    if option.startswith("master="):
                        group.master = option[7:]
                    elif option == "whole":
                        group.whole = True
                    elif option == "multi":
                        group.multi = True
                    elif option.startswith("only="):
                        group.only = set(option[5:].split(","))
                    else:
                        raise TableError("%s: unknown group option %s" % (where, option))
                groups.append(group)
            else:
                if group is None or not raw[:1].isspace():
                    raise TableError("%s: a field line belongs to a group and is indented" % where)
                field = Field(tokens[0], where)
                for option in tokens[1:]:
                    if option == "req":
                        field.required = True
                    elif option == "empty":
                        field.empty = True
                    elif option.startswith("size="):
                        field.size = int(option[5:])
                    elif option.startswith("size.") and "=" in option:
                        name, value = option[5:].split("=", 1)
                        field.sizes[name] = int(value)
                    elif option.startswith("only="):
                        field.only = set(option[5:].split(","))
                    elif option.startswith("rec="):
                        field.rec = option[4:]
                    elif option.startswith("rec.") and "=" in option:
                        name, value = option[4:].split("=", 1)
                        field.recs[name] = value
                    elif field.path is None:
                        field.path = option
                    else:
                        raise TableError("%s: unknown field option %s" % (where, option))
                group.fields.append(field)
    return layouts, groups


# ---- the schema ----------------------------------------------------------------


def local(qname):
    return qname.split(":")[-1]


class Node:
    """An element or attribute declaration reached by a path of names."""

    def __init__(self, decl, path, optional, attribute=False):
        self.decl, self.path, self.optional, self.attribute = decl, path, optional, attribute


class Schema:
    def __init__(self, path):
        self.complex, self.simple = {}, {}
        self._load(path, set())
        if "TNFe" not in self.complex:
            raise TableError("%s: no TNFe type" % path)
        self.root = Node(None, (), False)

    def _load(self, path, seen):
        path = os.path.normpath(path)
        if path in seen:
            return
        seen.add(path)
        root = etree.parse(path).getroot()
        for include in root.findall(XS + "include"):
            self._load(os.path.join(os.path.dirname(path), include.get("schemaLocation")), seen)
        for ct in root.findall(XS + "complexType"):
            self.complex[ct.get("name")] = ct
        for st in root.findall(XS + "simpleType"):
            self.simple[st.get("name")] = st

    def complex_of(self, node):
        if node.decl is None:
            return self.complex["TNFe"]
        if node.attribute:
            return None
        ct = node.decl.find(XS + "complexType")
        if ct is not None:
            return ct
        t = node.decl.get("type")
        return self.complex.get(local(t)) if t and not t.startswith("xs:") else None

    def items(self, node):
        """Direct child elements and attributes, in document order."""
        ct = self.complex_of(node)
        out = []

        def walk(model, optional):
            for c in model:
                if c.tag in (XS + "sequence", XS + "choice"):
                    walk(c, optional or c.get("minOccurs") == "0" or c.tag == XS + "choice")
                elif c.tag == XS + "element" and c.get("name"):
                    out.append(Node(c, node.path + (c.get("name"),), optional or c.get("minOccurs") == "0"))
                elif c.tag == XS + "attribute":
                    out.append(Node(c, node.path + ("@" + c.get("name"),), c.get("use") != "required", True))

        if ct is not None:
            walk(ct, False)
        return out

    def child(self, node, name):
        for item in self.items(node):
            if item.path[-1] == name:
                return item
        return None

    def resolve(self, steps, start=None):
        node = start or self.root
        for step in steps:
            node = self.child(node, step)
            if node is None:
                return None
        return node

    def descendants(self, node, skip=()):
        """Every declaration below node in document order, leaving out the subtrees at skip."""
        for item in self.items(node):
            if item.path in skip:
                continue
            yield item
            if not item.attribute:
                yield from self.descendants(item, skip)

    def facets(self, node):
        f = {"patterns": [], "enums": None, "maxLength": None, "length": None, "minLength": None, "base": None}
        st = node.decl.find(XS + "simpleType")
        if st is None:
            t = node.decl.get("type")
            if t and not t.startswith("xs:"):
                st = self.simple.get(local(t))
            if st is None:
                f["base"] = t or "xs:string"
                return f
        while st is not None:
            r = st.find(XS + "restriction")
            if r is None:
                raise TableError("%s: only restrictions are understood" % "/".join(node.path))
            enums = [e.get("value") for e in r.findall(XS + "enumeration")]
            if enums and f["enums"] is None:
                f["enums"] = enums
            patterns = [p.get("value") for p in r.findall(XS + "pattern")]
            if patterns:
                f["patterns"].append(patterns)
            for facet in ("maxLength", "length", "minLength"):
                e = r.find(XS + facet)
                if e is None:
                    continue
                v = int(e.get("value"))
                if f[facet] is None:
                    f[facet] = v
                elif facet == "maxLength":
                    f[facet] = min(f[facet], v)
                elif facet == "minLength":
                    f[facet] = max(f[facet], v)
            inline = r.find(XS + "simpleType")
            base = r.get("base")
            if inline is not None:
                st = inline
            elif base and not base.startswith("xs:"):
                st = self.simple.get(local(base))
                if st is None:
                    raise TableError("%s: unknown type %s" % ("/".join(node.path), base))
            else:
                f["base"] = base
                st = None
        return f

    @staticmethod
    def label(node):
        doc = node.decl.find(XS + "annotation/" + XS + "documentation")
        text = " ".join((doc.text or "").split()) if doc is not None else ""
        if len(text) > LABEL_MAX:
            text = text[:LABEL_MAX].rsplit(" ", 1)[0]
        return text


def pattern_allows(f, text):
    return all(any(re.fullmatch(p, text) for p in level) for level in f["patterns"])


def accepts(f, text):
    if not pattern_allows(f, text):
        return False
    if f["enums"] is not None and text not in f["enums"]:
        return False
    n = len(text)
    return not (
        (f["length"] is not None and n != f["length"])
        or (f["maxLength"] is not None and n > f["maxLength"])
        or (f["minLength"] is not None and n < f["minLength"])
    )


# Pieces of a pattern that only digits and one decimal point can match.
NUMERIC_PIECES = re.compile(r"\[[0-9,\-]*\]|\\d|\{\d+(,\d*)?\}|[0-9()|?*+]")


def form(f):
    """The form a reader checks a value against: "numero", "decimal", "data",
    "datahora", or None for free text and coded values."""
    if f["enums"] is not None or not f["patterns"]:
        return None
    if pattern_allows(f, "2018-08-13T17:28:10-03:00") and not pattern_allows(f, "2018-02-30T17:28:10-03:00"):
        return "datahora"
    if pattern_allows(f, "2018-08-13") and not pattern_allows(f, "2018-02-30"):
        return "data"
    rest = {NUMERIC_PIECES.sub("", p) for level in f["patterns"] for p in level}
    if rest == {""}:
        return "numero"
    if all(r.replace("\\.", "") == "" for r in rest) and any(pattern_allows(f, "1." + "0" * d) for d in range(1, 11)):
        return "decimal"
    return None


def pattern_width(pattern):
    try:
        high = sre_parse.parse(pattern).getwidth()[1]
    except Exception:
        return None
    return high if high < 100000 else None


def max_width(f):
    widths = [f[k] for k in ("length", "maxLength") if f[k] is not None]
    if f["base"] == "xs:base64Binary":  # lengths count octets; the text holds their base64 form
        widths = [4 * ((n + 2) // 3) for n in widths]
    for level in f["patterns"]:
        level_widths = [pattern_width(p) for p in level]
        if None not in level_widths:
            widths.append(max(level_widths))
    if f["enums"]:
        widths.append(max(len(e) for e in f["enums"]))
    return min(widths) if widths else None


def free_text(f):
    """Whether the value may hold the characters that XML escapes."""
    if f["enums"] is not None or f["base"] not in TEXT_TYPES:
        return False
    return pattern_allows(f, "a&b") or pattern_allows(f, "&")


# ---- one dictionary --------------------------------------------------------------


def field_nodes(schema, group, field, anchor, skip):
    if field.path:
        steps = field.path.split("/")
        if steps[-1].lstrip("@") != field.written:
            raise TableError("%s: %s is not written as %s" % (field.line, field.name, steps[-1]))
        node = schema.resolve(steps, anchor)
        if node is None:
            raise TableError("%s: %s has no %s below %s" % (field.line, field.name, field.path, group.path))
        return [node]
    nodes = [n for n in schema.descendants(anchor, skip) if not n.attribute and n.path[-1] == field.written]
    if not nodes:
        raise TableError("%s: %s has no element %s below %s" % (field.line, field.name, field.written, group.path))
    if len({n.path for n in nodes}) > 1 and not group.multi:
        raise TableError(
            "%s: %s is ambiguous below %s (%s); give its path"
            % (field.line, field.name, group.path, ", ".join("/".join(n.path[len(anchor.path):]) for n in nodes))
        )
    return nodes


def describe(schema, field, nodes):
    facets = [schema.facets(n) for n in nodes]
    widths = [max_width(f) for f in facets]
    if field.size is not None:
        size = field.size
    elif None in widths:
        raise TableError("%s: the schema gives %s no length" % (field.line, field.name))
    else:
        width = max(widths)
        size = max(MIN_SIZE, width * ESCAPE_ROOM if any(free_text(f) for f in facets) else width)
    enum = None
    if all(f["enums"] for f in facets):
        enum = []
        for f in facets:
            enum += [v for v in f["enums"] if v not in enum]
        if any("," in v for v in enum):
            raise TableError("%s: an allowed value of %s holds a comma" % (field.line, field.name))
    if field.empty and not (all(not n.optional for n in nodes) and all(accepts(f, "") for f in facets)):
        raise TableError("%s: %s is optional or refuses an empty value: no empty tag" % (field.line, field.name))
    forms = {form(f) for f in facets}
    return size, enum, schema.label(nodes[0]), forms.pop() if len(forms) == 1 else None


class RecPlaces:
    """The text-layout places of one layout: no two fields share a group and position."""

    def __init__(self, layout):
        self.layout, self.taken = layout, {}

    def add(self, row, field):
        rec = field.rec_of(self.layout)
        if not rec:
            return
        for entry in rec.split(","):
            group, _, position = entry.partition("=")
            if not group or not position.isdigit() or int(position) < 2:
                raise TableError("%s: rec entry %s is not GROUP=position (from 2)" % (field.line, entry))
            key = (group.upper(), int(position))
            if key in self.taken:
                raise TableError("%s: %s and %s share rec %s in %s" % (field.line, field.name, self.taken[key],
                                                                      entry, self.layout))
            self.taken[key] = field.name
        row["rec"] = rec


def build_plain(layout, groups, table):
    """A layout without a schema at hand: sizes, kinds and order as the table gives them."""
    active = [g for g in groups if g.applies(layout.name)]
    names = {g.name for g in active}
    seen = {}
    places = RecPlaces(layout.name)
    root = etree.Element("NFeDataSets")
    root.text = "\n  "
    for gi, g in enumerate(active):
        if g.master and g.master not in names:
            raise TableError("%s: master %s of %s is not in layout %s" % (g.line, g.master, g.name, layout.name))
        rows = [{"nome": "handle", "tamanho": str(HANDLE_SIZE)}]
        if g.master:
            rows.append({"nome": "handle" + g.master, "tamanho": str(HANDLE_SIZE)})
        for field in g.fields:
            if not field.applies(layout.name):
                continue
            key = field.name.lower()
            if key in seen:
                raise TableError("%s: %s also stands in group %s" % (field.line, field.name, seen[key]))
            seen[key] = g.name
            size = field.sizes.get(layout.name, field.size)
            if size is None:
                raise TableError("%s: %s needs size.%s=<n>: %s has no schema" % (field.line, field.name,
                                                                                 layout.name, layout.name))
            last = field.path.split("/")[-1] if field.path else field.written
            if last.lstrip("@") != field.written:
                raise TableError("%s: %s is not written as %s" % (field.line, field.name, last))
            row = {"nome": field.name, "tamanho": str(max(MIN_SIZE, size))}
            if field.required:
                row["requerido"] = "s"
            if field.empty:
                row["tagvazia"] = "s"
            row["visible"] = "s"
            row["tpnode"] = "atributo" if last.startswith("@") else "elemento"
            places.add(row, field)
            rows.append(row)
        append_group(root, g, rows, gi + 1 == len(active))
    return finish(root, " Generated by Templates/tools/gera_nfedatasets.py from %s. " % os.path.basename(table))


def append_group(root, g, rows, last):
    ge = etree.SubElement(root, g.name)
    fields_el = etree.SubElement(ge, "campos")
    fields_el.text = "\n      "
    for i, row in enumerate(rows):
        fe = etree.SubElement(fields_el, "campo")
        for k, v in row.items():
            fe.set(k, v)
        fe.tail = "\n      " if i + 1 < len(rows) else "\n    "
    link = etree.SubElement(ge, "link")
    if g.master:
        link.set("mastersource", g.master)
        link.set("masterfield", "handle")
        link.set("keyfield", "handle" + g.master)
    ge.text = "\n    "
    fields_el.tail = "\n    "
    link.tail = "\n  "
    ge.tail = "\n" if last else "\n  "


def finish(root, comment_text):
    comment = etree.Comment(comment_text)
    body = etree.tostring(root, encoding="unicode")
    return '<?xml version="1.0" encoding="UTF-8"?>\n<!--%s-->\n%s\n' % (comment.text, body)


def build(layout, groups, schemas_dir, table=TABLE):
    if layout.schema == "-":
        return build_plain(layout, groups, table)
    schema = Schema(os.path.join(schemas_dir, layout.schema))
    active = [g for g in groups if g.applies(layout.name)]
    names = {g.name for g in active}
    anchors = {}
    for g in active:
        if g.path:
            node = schema.resolve(g.path.split("/"))
            if node is None:
                raise TableError("%s: %s has no element %s in %s" % (g.line, g.name, g.path, layout.schema))
            anchors[g.name] = node
    seen = {}
    places = RecPlaces(layout.name)
    root = etree.Element("NFeDataSets")
    root.text = "\n  "
    for gi, g in enumerate(active):
        if g.master and g.master not in names:
            raise TableError("%s: master %s of %s is not in layout %s" % (g.line, g.master, g.name, layout.name))
        ge = etree.SubElement(root, g.name)
        fields_el = etree.SubElement(ge, "campos")
        rows = [{"nome": "handle", "tamanho": str(HANDLE_SIZE)}]
        if g.master:
            rows.append({"nome": "handle" + g.master, "tamanho": str(HANDLE_SIZE)})
        order = []
        if g.path:
            anchor = anchors[g.name]
            # The subtrees of the groups below this one belong to them.
            skip = {
                a.path for n, a in anchors.items()
                if n != g.name and len(a.path) > len(anchor.path) and a.path[: len(anchor.path)] == anchor.path
            }
            position = {n.path: i for i, n in enumerate(schema.descendants(anchor))}
            for field in g.fields:
                if not field.applies(layout.name):
                    continue
                key = field.name.lower()
                if key in seen:
                    raise TableError("%s: %s also stands in group %s" % (field.line, field.name, seen[key]))
                seen[key] = g.name
                nodes = field_nodes(schema, g, field, anchor, skip)
                size, enum, label, kind = describe(schema, field, nodes)
                size = field.sizes.get(layout.name, size)
                row = {"nome": field.name, "tamanho": str(size)}
                if field.required:
                    row["requerido"] = "s"
                if field.empty:
                    row["tagvazia"] = "s"
                row["visible"] = "s"
                row["tpnode"] = "atributo" if nodes[0].attribute else "elemento"
                if enum:
                    row["enum"] = ",".join(enum)
                if label:
                    row["display"] = label
                if kind:
                    row["formato"] = kind
                places.add(row, field)
                rows.append(row)
                if not nodes[0].attribute:
                    order.append((position[nodes[0].path], field))
        elif any(f.applies(layout.name) for f in g.fields):
            raise TableError("%s: group %s has no element for its fields" % (g.line, g.name))
        if not g.multi:
            for (a, fa), (b, fb) in zip(order, order[1:]):
                if b <= a:
                    raise TableError("%s: %s comes before %s in %s" % (fb.line, fb.name, fa.name, layout.schema))
        fields_el.text = "\n      "
        for i, row in enumerate(rows):
            fe = etree.SubElement(fields_el, "campo")
            for k, v in row.items():
                fe.set(k, v)
            fe.tail = "\n      " if i + 1 < len(rows) else "\n    "
        link = etree.SubElement(ge, "link")
        if g.master:
            link.set("mastersource", g.master)
            link.set("masterfield", "handle")
            link.set("keyfield", "handle" + g.master)
        ge.text = "\n    "
        fields_el.tail = "\n    "
        link.tail = "\n  "
        ge.tail = "\n  " if gi + 1 < len(active) else "\n"
    comment = etree.Comment(
        " Generated by Templates/tools/gera_nfedatasets.py from %s and %s. "
        % (os.path.basename(table), os.path.basename(layout.schema))
    )
    body = etree.tostring(root, encoding="unicode")
    return '<?xml version="1.0" encoding="UTF-8"?>\n<!--%s-->\n%s\n' % (comment.text, body)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    shared = os.environ.get("KRO_SHARED") or os.path.join(os.path.dirname(REPO), "shared")
    parser.add_argument("--schemas", default=os.path.join(shared, "schemas"))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args(argv)
    try:
        differ = False
        for table in tables():
            differ = run_table(table, args) or differ
        return 1 if differ else 0
    except TableError as e:
        print(e, file=sys.stderr)
        return 2


def run_table(table, args):
    layouts, groups = parse_table(table)
    differ = False
    for layout in layouts:
        text = build(layout, groups, args.schemas, table)
        for output in outputs(layout.output):
            differ = write_or_check(output, text, args.check) or differ
    return differ


def outputs(output):
    """The dictionary and its export twin: no layout differs in the export
    dictionary's fields, and the converters' export mode asks for that file."""
    names = [output]
    if os.path.basename(output) == "NFeDataSets.xml":
        names.append(os.path.join(os.path.dirname(output), "NFeDataSets_Exportacao.xml"))
    return names


def write_or_check(output, text, check):
    target = os.path.join(REPO, output)
    if check:
        current = open(target, encoding="utf-8").read() if os.path.exists(target) else None
        if current != text:
            print("%s differs from the table" % output, file=sys.stderr)
            return True
        return False
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print("wrote %s" % output)
    return False


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
