#!/usr/bin/python3
"""Writes the servers files of the NF-e component from the published web-service lists.

    /usr/bin/python3 Templates/tools/servers/gerar_servidores.py [--wsdl DIR] [--out DIR]

Inputs (in DIR, default ../shared/wsdl beside the project):
  wsnfe_4.00_mod55.xml   layout 4.00 endpoints   -> keys of manual vm60
  nfe_ws3_mod55.xml      layout 3.10 endpoints   -> keys of manual vm50a
  nfe_ws2.xml            layout 2.00 endpoints   -> keys of manuals vm30 and vm40/vm50,
                                                    and the SCAN and DPEC files
  autorizadores.json     authority of each UF for model 55

Outputs (in --out, default Templates/Servidores): nfeServidoresHom.ini, nfeServidoresProd.ini,
nfeServidoresHomSCAN.ini, nfeServidoresProdSCAN.ini, nfeServidoresHomDPEC.ini,
nfeServidoresProdDPEC.ini.

Run it again when the lists change and commit what it writes; the build does not run it.
"""

import argparse
import json
import os
import sys

from lxml import etree

UFS = ["AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
       "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"]
CONTINGENCY = ["SVCAN", "SVCRS"]

ENVIRONMENTS = {"Hom": "homologacao", "Prod": "producao"}

# The content check of the refresh looks for this line; it sits in a section of its own, which
# no lookup reads (lookups ask for a UF, "SVCAN", "SVCRS" or "AN").
MARKER_SECTION = "Portal"
MARKER_ADDRESS = {
    "Hom": "https://hom.nfe.fazenda.gov.br/portal/WebServices.aspx",
    "Prod": "https://www.nfe.fazenda.gov.br/portal/WebServices.aspx",
}

# Servers-INI key read by the strategies and the events component -> element of the list.
KEYS_400 = [
    ("NfeStatusServico4", "NfeStatusServico"),
    ("NfeRecepcao4", "NfeAutorizacao"),
    ("NfeRetRecepcao4", "NfeRetAutorizacao"),
    ("NfeConsulta4", "NfeConsultaProtocolo"),
    ("NfeInutilizacao4", "NfeInutilizacao"),
    ("CadConsulta4", "NfeConsultaCadastro"),
    ("nfeRecepcaoEvento4", "RecepcaoEvento"),
]
KEYS_310 = [
    ("NfeStatusServico3", "NfeStatusServico"),
    ("NfeRecepcao3", "NfeAutorizacao"),
    ("NfeRetRecepcao3", "NfeRetAutorizacao"),
    ("NfeConsulta3", "NfeConsultaProtocolo"),
    ("NfeInutilizacao3", "NfeInutilizacao"),
    ("CadConsulta3", "NfeConsultaCadastro"),
    ("nfeRecepcaoEvento3", "RecepcaoEvento"),
]
# Layout 2.00 served both the vm40/vm50 keys (suffix 2) and the vm30 keys (no suffix).
KEYS_200 = [
    ("NfeStatusServico2", "NfeStatusServico"),
    ("NfeRecepcao2", "NfeRecepcao"),
    ("NfeRetRecepcao2", "NfeRetRecepcao"),
    ("NfeConsulta2", "NfeConsulta"),
    ("NfeCancelamento2", "NfeCancelamento"),
    ("NfeInutilizacao2", "NfeInutilizacao"),
    ("CadConsulta2", "CadConsultaCadastro"),
    ("NfeStatusServico", "NfeStatusServico"),
    ("NfeRecepcao", "NfeRecepcao"),
    ("NfeRetRecepcao", "NfeRetRecepcao"),
    ("NfeConsulta", "NfeConsulta"),
    ("NfeCancelamento", "NfeCancelamento"),
    ("NfeInutilizacao", "NfeInutilizacao"),
    ("CadConsulta", "CadConsultaCadastro"),
    ("nfeRecepcaoEvento", "RecepcaoEvento"),
]
# National services. The distribution query, the destined-NF-e query and the download read the
# section of the issuer's UF (or of the contingency mode), so their keys go into every section.
KEYS_NATIONAL = [("nfeDistDFeInteresse", "NfeDistribuicaoDFe"), ("nfeConsultaDFe", "NfeDistribuicaoDFe"),
                 ("nfeConsultaNFDest", "NfeConsultaDest"), ("NFeDownloadNf", "NfeDownloadNF")]
KEYS_DPEC = [("NfeRecepcao", "SCERecepcaoRFB"), ("NfeConsulta", "SCEConsultaRFB")]


def load_table(path):
    """{authority: {environment: {element: url}}}, empty URLs left out."""
    parser = etree.XMLParser(resolve_entities=False, no_network=True, load_dtd=False)
    root = etree.parse(path, parser).getroot()
    table = {}
    for uf in root.findall("UF"):
        name = (uf.findtext("sigla") or "").strip()
        for env in ENVIRONMENTS.values():
            node = uf.find(env)
            services = {}
            if node is not None:
                for child in node:
                    if not isinstance(child.tag, str):
                        continue
                    url = (child.text or "").strip()
                    if url:
                        services[child.tag] = url
            table.setdefault(name, {})[env] = services
    return table


def services_of(table, section, authority, env):
    """Services of a section: its authority's, then what the UF publishes itself."""
    merged = dict(table.get(authority, {}).get(env, {}))
    if section != authority:
        merged.update(table.get(section, {}).get(env, {}))
    return merged


def add_keys(entries, services, mapping):
    """Adds each key whose element has a URL; a key already set keeps its value."""
    for key, element in mapping:
        url = services.get(element)
        if url:
            entries.setdefault(key, url)


def main_sections(tables, authorities, env):
    t400, t310, t200 = tables
    sections = []
    for section in UFS + CONTINGENCY + ["AN"]:
        authority = authorities.get(section, section)
        entries = {}
        add_keys(entries, services_of(t400, section, authority, env), KEYS_400)
        add_keys(entries, services_of(t310, section, authority, env), KEYS_310)
        add_keys(entries, services_of(t200, section, authority, env), KEYS_200)
        for table in (t400, t310, t200):
            add_keys(entries, table["AN"][env], KEYS_NATIONAL)
        sections.append((section, entries))
    return sections


def write_ini(path, suffix, sections):
    lines = ["; Generated by Templates/tools/servers/gerar_servidores.py from the published lists.",
             "[%s]" % MARKER_SECTION, "endereco=" + MARKER_ADDRESS[suffix], ""]
    for name, entries in sections:
        lines.append("[%s]" % name)
        lines.extend("%s=%s" % kv for kv in entries.items())
        lines.append("")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    project = os.path.normpath(os.path.join(here, "..", "..", ".."))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--wsdl", default=os.path.join(project, "..", "shared", "wsdl"))
    ap.add_argument("--out", default=os.path.join(project, "Templates", "Servidores"))
    args = ap.parse_args()

    tables = tuple(load_table(os.path.join(args.wsdl, f))
                   for f in ("wsnfe_4.00_mod55.xml", "nfe_ws3_mod55.xml", "nfe_ws2.xml"))
    with open(os.path.join(args.wsdl, "autorizadores.json"), encoding="utf-8") as f:
        authorities = json.load(f)["55"]
    t200 = tables[2]

    os.makedirs(args.out, exist_ok=True)
    for suffix, env in ENVIRONMENTS.items():
        write_ini(os.path.join(args.out, "nfeServidores%s.ini" % suffix), suffix,
                  main_sections(tables, authorities, env))

        scan = {}
        add_keys(scan, t200["SCAN"][env], KEYS_200)
        write_ini(os.path.join(args.out, "nfeServidores%sSCAN.ini" % suffix), suffix, [("AN", scan)])

        dpec = {}
        add_keys(dpec, t200["DPEC"][env], KEYS_DPEC)
        write_ini(os.path.join(args.out, "nfeServidores%sDPEC.ini" % suffix), suffix, [("AN", dpec)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
