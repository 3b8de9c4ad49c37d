#!/usr/bin/python3
"""Loopback stand-in for the tax authority's NF-e web services.

HTTPS with client certificates on 127.0.0.1; one path per service, UF and
layout (4.00, 3.10, 2.00). Checks envelope, content type, SOAP action,
schema and signatures the way the authority does, and answers with the
authority's documents. See README.md for the options and the control path.
"""

import argparse
import base64
import datetime
import gzip
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

from lxml import etree

NFE = "http://www.portalfiscal.inf.br/nfe"
WSDL = NFE + "/wsdl/"
SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
DSIG = "http://www.w3.org/2000/09/xmldsig#"
VER_APLIC = "KRO_AUTH_1.0"

UF_CODES = {
    "RO": 11, "AC": 12, "AM": 13, "RR": 14, "PA": 15, "AP": 16, "TO": 17, "MA": 21, "PI": 22,
    "CE": 23, "RN": 24, "PB": 25, "PE": 26, "AL": 27, "SE": 28, "BA": 29, "MG": 31, "ES": 32,
    "RJ": 33, "SP": 35, "PR": 41, "SC": 42, "RS": 43, "MS": 50, "MT": 51, "GO": 52, "DF": 53,
    "AN": 91, "SVAN": 91, "SVCAN": 91, "SVRS": 43, "SVCRS": 43,
}

# Per layout: schema folder, path segment, whether the SOAP header nfeCabecMsg is
# required, and whether the receipt and protocol answers carry dhRecbto.
LAYOUTS = {
    "4.00": {"folder": "PL_009_V4", "seg": "400", "header": False, "dh_in_queries": True},
    "3.10": {"folder": "PL_008i2", "seg": "310", "header": True, "dh_in_queries": True},
    "2.00": {"folder": "PL_006u", "seg": "200", "header": True, "dh_in_queries": False},
}

# Request and answer schemas, per layout and kind of service.
SCHEMAS = {
    "4.00": {
        "status": ("consStatServ_v4.00.xsd", "retConsStatServ_v4.00.xsd"),
        "autorizacao": ("enviNFe_v4.00.xsd", "retEnviNFe_v4.00.xsd"),
        "retautorizacao": ("consReciNFe_v4.00.xsd", "retConsReciNFe_v4.00.xsd"),
        "consulta": ("consSitNFe_v4.00.xsd", "retConsSitNFe_v4.00.xsd"),
        "inutilizacao": ("inutNFe_v4.00.xsd", "retInutNFe_v4.00.xsd"),
        "cadastro": ("consCad_v2.00.xsd", "retConsCad_v2.00.xsd"),
        "evento": ("envEvento_v1.00.xsd", "retEnvEvento_v1.00.xsd"),
        "distribuicao": ("distDFeInt_v1.01.xsd", "retDistDFeInt_v1.01.xsd"),
        "destinadas": ("consNFeDest_v1.01.xsd", "retconsNFeDest_v1.01.xsd"),
        "download": ("downloadNFe_v1.00.xsd", "retDownloadNFe_v1.00.xsd"),
    },
    "3.10": {
        "status": ("consStatServ_v3.10.xsd", "retConsStatServ_v3.10.xsd"),
        "autorizacao": ("enviNFe_v3.10.xsd", "retEnviNFe_v3.10.xsd"),
        "retautorizacao": ("consReciNFe_v3.10.xsd", "retConsReciNFe_v3.10.xsd"),
        "consulta": ("consSitNFe_v3.10.xsd", "retConsSitNFe_v3.10.xsd"),
        "inutilizacao": ("inutNFe_v3.10.xsd", "retInutNFe_v3.10.xsd"),
        # The 3.10 package has no answer schema of the register query; the
        # register layout is 2.00 in every package.
        "cadastro": ("consCad_v2.00.xsd", "../PL_006u/retConsCad_v2.00.xsd"),
        # Events have their own layout 1.00, published with the 4.00 package.
        "evento": ("../PL_009_V4/envEvento_v1.00.xsd", "../PL_009_V4/retEnvEvento_v1.00.xsd"),
    },
    "2.00": {
        "status": ("consStatServ_v2.00.xsd", "retConsStatServ_v2.00.xsd"),
        "recepcao": ("enviNFe_v2.00.xsd", "retEnviNFe_v2.00.xsd"),
        "retrecepcao": ("consReciNFe_v2.00.xsd", "retConsReciNFe_v2.00.xsd"),
        "consulta": ("consSitNFe_v2.01.xsd", "retConsSitNFe_v2.01.xsd"),
        "cancelamento": ("cancNFe_v2.00.xsd", "retCancNFe_v2.00.xsd"),
        "inutilizacao": ("inutNFe_v2.00.xsd", "retInutNFe_v2.00.xsd"),
        "cadastro": ("consCad_v2.00.xsd", "retConsCad_v2.00.xsd"),
    },
}

# The detail of each event kind, checked besides the generic event layout.
EVENT_SCHEMAS = {
    "110110": "envCCe_v1.00.xsd", "110111": "envEventoCancNFe_v1.00.xsd", "110140": "envEPEC_v1.00.xsd",
    "210200": "envConfRecebto_v1.00.xsd", "210210": "envConfRecebto_v1.00.xsd",
    "210220": "envConfRecebto_v1.00.xsd", "210240": "envConfRecebto_v1.00.xsd",
    "111500": "envPProrrogNFe_v1.0.xsd", "111501": "envPProrrogNFe_v1.0.xsd",
    "111502": "envCancelPProrrogNFe_v1.0.xsd", "111503": "envCancelPProrrogNFe_v1.0.xsd",
}
# Kinds whose schema's root is the detEvento rather than the batch.
DETAIL_SCHEMAS = ("111500", "111501", "111502", "111503")

# Published names: service (namespace tail), operations with their message and
# result elements, and the servers-INI keys that lead to the service.
SERVICES = [
    # layout, kind, service, {operation: (message element, result element)}, INI keys
    # [, (element around the message, element around the result)]
    ("4.00", "status", "NFeStatusServico4", {"nfeStatusServicoNF": ("nfeDadosMsg", "nfeResultMsg")},
     ["NfeStatusServico4"]),
    ("4.00", "autorizacao", "NFeAutorizacao4",
     {"nfeAutorizacaoLote": ("nfeDadosMsg", "nfeResultMsg"),
      "nfeAutorizacaoLoteZip": ("nfeDadosMsgZip", "nfeResultMsg")}, ["NfeRecepcao4"]),
    ("4.00", "retautorizacao", "NFeRetAutorizacao4",
     {"nfeRetAutorizacaoLote": ("nfeDadosMsg", "nfeResultMsg")}, ["NfeRetRecepcao4"]),
    ("4.00", "consulta", "NFeConsultaProtocolo4", {"nfeConsultaNF": ("nfeDadosMsg", "nfeResultMsg")},
     ["NfeConsulta4"]),
    ("4.00", "inutilizacao", "NFeInutilizacao4", {"nfeInutilizacaoNF": ("nfeDadosMsg", "nfeResultMsg")},
     ["NfeInutilizacao4"]),
    ("4.00", "cadastro", "CadConsultaCadastro4",
     {"consultaCadastro": ("nfeDadosMsg", "nfeResultMsg"),
      "consultaCadastro4": ("nfeDadosMsg", "nfeResultMsg")}, ["CadConsulta4"]),
    ("4.00", "evento", "NFeRecepcaoEvento4", {"nfeRecepcaoEvento": ("nfeDadosMsg", "nfeResultMsg")},
     ["nfeRecepcaoEvento4"]),
    ("4.00", "distribuicao", "NFeDistribuicaoDFe",
     {"nfeDistDFeInteresse": ("nfeDadosMsg", "nfeDistDFeInteresseResult")},
     ["nfeDistDFeInteresse", "nfeConsultaDFe"], ("nfeDistDFeInteresse", "nfeDistDFeInteresseResponse")),
    ("4.00", "destinadas", "NfeConsultaDest", {"nfeConsultaNFDest": ("nfeDadosMsg", "nfeConsultaNFDestResult")},
     ["nfeConsultaNFDest"]),
    ("4.00", "download", "NfeDownloadNF", {"nfeDownloadNF": ("nfeDadosMsg", "nfeDownloadNFResult")},
     ["NFeDownloadNf"]),
    ("3.10", "status", "NfeStatusServico2",
     {"nfeStatusServicoNF2": ("nfeDadosMsg", "nfeStatusServicoNF2Result")}, ["NfeStatusServico3"]),
    ("3.10", "autorizacao", "NfeAutorizacao",
     {"nfeAutorizacaoLote": ("nfeDadosMsg", "nfeAutorizacaoLoteResult"),
      "nfeAutorizacaoLoteZip": ("nfeDadosMsgZip", "nfeAutorizacaoLoteZipResult")}, ["NfeRecepcao3"]),
    ("3.10", "retautorizacao", "NfeRetAutorizacao",
     {"nfeRetAutorizacaoLote": ("nfeDadosMsg", "nfeRetAutorizacaoLoteResult")}, ["NfeRetRecepcao3"]),
    ("3.10", "consulta", "NfeConsulta2", {"nfeConsultaNF2": ("nfeDadosMsg", "nfeConsultaNF2Result")},
     ["NfeConsulta3"]),
    ("3.10", "inutilizacao", "NfeInutilizacao2",
     {"nfeInutilizacaoNF2": ("nfeDadosMsg", "nfeInutilizacaoNF2Result")}, ["NfeInutilizacao3"]),
    ("3.10", "cadastro", "CadConsultaCadastro2",
     {"consultaCadastro2": ("nfeDadosMsg", "consultaCadastro2Result")}, ["CadConsulta3"]),
    ("3.10", "evento", "RecepcaoEvento", {"nfeRecepcaoEvento": ("nfeDadosMsg", "nfeRecepcaoEventoResult")},
     ["nfeRecepcaoEvento3", "nfeRecepcaoEvento"]),
    ("2.00", "status", "NfeStatusServico2",
     {"nfeStatusServicoNF2": ("nfeDadosMsg", "nfeStatusServicoNF2Result")},
     ["NfeStatusServico2", "NfeStatusServico"]),
    ("2.00", "recepcao", "NfeRecepcao2", {"nfeRecepcaoLote2": ("nfeDadosMsg", "nfeRecepcaoLote2Result")},
     ["NfeRecepcao2", "NfeRecepcao"]),
    ("2.00", "retrecepcao", "NfeRetRecepcao2", {"nfeRetRecepcao2": ("nfeDadosMsg", "nfeRetRecepcao2Result")},
     ["NfeRetRecepcao2", "NfeRetRecepcao"]),
    ("2.00", "consulta", "NfeConsulta2", {"nfeConsultaNF2": ("nfeDadosMsg", "nfeConsultaNF2Result")},
     ["NfeConsulta2", "NfeConsulta"]),
    ("2.00", "cancelamento", "NfeCancelamento2",
     {"nfeCancelamentoNF2": ("nfeDadosMsg", "nfeCancelamentoNF2Result")},
     ["NfeCancelamento2", "NfeCancelamento"]),
    ("2.00", "inutilizacao", "NfeInutilizacao2",
     {"nfeInutilizacaoNF2": ("nfeDadosMsg", "nfeInutilizacaoNF2Result")},
     ["NfeInutilizacao2", "NfeInutilizacao"]),
    ("2.00", "cadastro", "CadConsultaCadastro2",
     {"consultaCadastro2": ("nfeDadosMsg", "consultaCadastro2Result")}, ["CadConsulta2", "CadConsulta"]),
]

# Root element and version of the request document of each kind.
REQUEST_ROOTS = {
    "status": "consStatServ", "autorizacao": "enviNFe", "recepcao": "enviNFe",
    "retautorizacao": "consReciNFe", "retrecepcao": "consReciNFe", "consulta": "consSitNFe",
    "inutilizacao": "inutNFe", "cadastro": "ConsCad", "cancelamento": "cancNFe",
    "evento": "envEvento", "distribuicao": "distDFeInt", "destinadas": "consNFeDest", "download": "downloadNFe",
}
DOC_VERSIONS = {("2.00", "consulta"): "2.01", ("4.00", "cadastro"): "2.00", ("3.10", "cadastro"): "2.00",
                ("2.00", "cadastro"): "2.00", ("4.00", "evento"): "1.00", ("3.10", "evento"): "1.00",
                ("4.00", "distribuicao"): "1.01", ("4.00", "destinadas"): "1.01", ("4.00", "download"): "1.00"}

MOTIVOS = {
    100: "Autorizado o uso da NF-e",
    101: "Cancelamento de NF-e homologado",
    102: "Inutilização de número homologado",
    103: "Lote recebido com sucesso",
    104: "Lote processado",
    105: "Lote em processamento",
    106: "Lote não localizado",
    107: "Serviço em Operação",
    110: "Uso Denegado",
    111: "Consulta cadastro com uma ocorrência",
    150: "Autorizado o uso da NF-e, autorização fora de prazo",
    204: "Rejeição: Duplicidade de NF-e",
    215: "Rejeição: Falha no schema XML",
    217: "Rejeição: NF-e não consta na base de dados da SEFAZ",
    225: "Rejeição: Falha no Schema XML do lote de NFe",
    128: "Lote de Evento Processado",
    135: "Evento registrado e vinculado a NF-e",
    136: "Evento registrado, mas não vinculado a NF-e",
    155: "Cancelamento de NF-e homologado fora de prazo",
    573: "Rejeição: Duplicidade de Evento",
    137: "Nenhum documento localizado",
    138: "Documento localizado",
    139: "Pedido de download processado",
    140: "Download disponibilizado",
    239: "Rejeição: Cabeçalho - Versão do arquivo XML não suportada",
    259: "Rejeição: CNPJ da consulta não cadastrado como contribuinte na UF",
    290: "Rejeição: Certificado Assinatura inválido",
    297: "Rejeição: Assinatura difere do calculado",
    301: "Uso Denegado: Irregularidade fiscal do emitente",
    302: "Uso Denegado: Irregularidade fiscal do destinatário",
    452: "Rejeição: Solicitada resposta síncrona para Lote com mais de uma NF-e (indSinc=1)",
    539: "Rejeição: Duplicidade de NF-e com diferença na Chave de Acesso",
    594: "Rejeição: Pedido de prorrogação cancelado não registrado",
}
AUTHORISED = (100, 150)
# Event results that register the event (and give it a protocol).
EVENT_REGISTERED = (135, 136, 155)
DENIED = (110, 301, 302)
# cNF values that steer the result of a note without any setup.
CNF_RULES = {"99999999": 302, "99999998": 301, "99999997": 110, "99999990": 539}

# How a downloaded note travels: its nfeProc as it stands, or the note and its
# protocol each gzipped and in base64.
DOWNLOAD_FORMS = ("proc", "zip")
FAULT_MODES = ("none", "drop", "soap_fault", "http500", "malformed")

# The CL-e registration service: one path per UF, our own schema of the batch
# and of its answer (no official one exists), and the three forms in which
# authorities return the answer inside the result element.
CLE_NS = WSDL + "CleCadastro"
CLE_ACTION = CLE_NS + "/cleCadastroLote"
CLE_KEY = "CleCadastro"
CLE_SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Templates", "Schemas",
                          "Cle", "enviCLe_v1.00.xsd")
CLE_FORMS = ("plain", "cdata", "escaped")
CLE_MOTIVOS = {129: "CL-e registrada com sucesso", 215: "Rejeição: Falha no schema XML"}


def qn(tag, ns=NFE):
    return "{%s}%s" % (ns, tag)


def now_text():
    tz = datetime.timezone(datetime.timedelta(hours=-3))
    return datetime.datetime.now(tz).replace(microsecond=0).isoformat()


def safe_parser():
    return etree.XMLParser(resolve_entities=False, no_network=True, load_dtd=False, huge_tree=False)


def child_text(elem, tag):
    if elem is None:
        return ""
    found = elem.find(qn(tag))
    return (found.text or "").strip() if found is not None else ""


def sub(parent, tag, text=None):
    e = etree.SubElement(parent, qn(tag))
    if text is not None:
        e.text = str(text)
    return e


class PeerError(Exception):
    """A failure answered with a SOAP Fault."""

    def __init__(self, code, reason):
        super().__init__(reason)
        self.code = code
        self.reason = reason


class Service:
    def __init__(self, layout, kind, name, operations, keys, wrappers=(None, None)):
        self.layout = layout
        self.request_wrapper, self.response_wrapper = wrappers
        self.kind = kind
        self.name = name
        self.keys = keys
        self.namespace = WSDL + name
        # action -> (namespaces the message may use, message element, result element)
        self.actions = {}
        for op, (msg, res) in operations.items():
            self.actions[self.namespace + "/" + op] = ((self.namespace,), msg, res)

    def accept(self, action):
        ns, _, op = action.rpartition("/")
        if action.startswith(WSDL) and "/" not in action[len(WSDL):]:
            ns = action  # an action that is the namespace itself
        msg = "nfeDadosMsgZip" if op.lower().endswith("zip") else "nfeDadosMsg"
        res = "nfeResultMsg" if self.layout == "4.00" else op + "Result"
        if self.response_wrapper:
            res = next(iter(self.actions.values()))[2]
        # The message may stay in the published namespace or follow the action's.
        self.actions[action] = ((ns, self.namespace), msg, res)

    def path(self, uf):
        return "/ws/%s/%s/%s" % (uf, LAYOUTS[self.layout]["seg"], self.name)


class State:
    """What the authority remembers between requests."""

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = 0  # numbers the request log; a reset does not restart it
        self.reset()

    def reset(self):
        self.receipts = {}  # nRec -> {"protocols": [xml], "cUF": n, "tpAmb": s, "pending": n}
        self.notes = {}  # chNFe -> protNFe xml (authorised or denied)
        self.note_status = {}  # chNFe -> cStat forced by the test
        self.event_status = {}  # event Id -> cStat forced by the test
        self.events = {}  # chNFe -> [procEventoNFe xml]
        self.cancelled = set()  # chNFe with a registered cancellation
        self.registered = set()  # (chNFe, tpEvento, nSeqEvento) of every registered event
        self.documents = []  # distribution: (NSU, schema, xml, parties, summaries)
        self.issuers = {}  # chNFe -> CNPJ or CPF of the note's issuer
        self.pending_polls = 0
        self.cle_form = "plain"
        self.download_form = "proc"
        self.fault = {"mode": "none", "delay_ms": 0, "times": None, "path": ""}
        self.counter = 0

    def next_number(self):
        self.counter += 1
        return self.counter


class Authority:
    def __init__(self, args):
        self.args = args
        self.state = State()
        self.log_dir = args.log_dir
        if self.log_dir:
            os.makedirs(self.log_dir, exist_ok=True)
        self.services = [Service(*s) for s in SERVICES]
        self.by_key = {}
        for s in self.services:
            for k in s.keys:
                self.by_key[k] = s
        self.by_tail = {}
        for s in self.services:
            self.by_tail[(LAYOUTS[s.layout]["seg"], s.name)] = s
        for spec in args.accept_action or []:
            key, _, action = spec.partition("=")
            if key not in self.by_key or not action:
                sys.exit("--accept-action: unknown key or empty action: %s" % spec)
            self.by_key[key].accept(action)
        self.schemas = {}
        for layout, kinds in SCHEMAS.items():
            folder = os.path.join(args.schemas, LAYOUTS[layout]["folder"])
            for kind, (req, ret) in kinds.items():
                self.schemas[(layout, kind)] = (self.compile(folder, req), self.compile(folder, ret))
        folder = os.path.join(args.schemas, LAYOUTS["4.00"]["folder"])
        self.event_schemas = {kind: self.compile(folder, name) for kind, name in EVENT_SCHEMAS.items()}
        self.signer_ca = args.signer_ca or args.ca
        self.cle_schema = etree.XMLSchema(etree.parse(os.path.normpath(CLE_SCHEMA), safe_parser()))
        self.apply_start_settings()

    def apply_start_settings(self):
        """The fault and the note results of the command line (also after a reset)."""
        self.state.fault = {"mode": self.args.fault, "delay_ms": self.args.delay_ms,
                            "times": self.args.fault_times, "path": ""}
        self.state.cle_form = self.args.cle_answer_form
        for spec in self.args.note_status or []:
            key, _, cstat = spec.partition("=")
            self.state.note_status[key] = int(cstat)

    @staticmethod
    def compile(folder, name):
        path = os.path.normpath(os.path.join(folder, name))
        return etree.XMLSchema(etree.parse(path, safe_parser()))

    # ---- servers file ---------------------------------------------------------
    def servers_ini(self, port, ufs):
        lines = []
        for uf in ufs:
            lines.append("[%s]" % uf)
            for s in self.services:
                for k in s.keys:
                    lines.append("%s=https://127.0.0.1:%d%s" % (k, port, s.path(uf)))
            lines.append("%s=https://127.0.0.1:%d/ws/%s/cle/%s" % (CLE_KEY, port, uf, CLE_KEY))
            lines.append("")
        return "\r\n".join(lines)

    # ---- request log ----------------------------------------------------------
    def log_request(self, number, path, headers, body):
        if not self.log_dir:
            return
        name = os.path.join(self.log_dir, "%04d.http" % number)
        head = "POST %s HTTP/1.1\r\n" % path + "".join("%s: %s\r\n" % (k, v) for k, v in headers.items())
        with open(name + ".tmp", "wb") as f:
            f.write(head.encode("latin-1", "replace") + b"\r\n" + body)
        os.replace(name + ".tmp", name)

    # ---- dispatch -------------------------------------------------------------
    def find_service(self, path):
        parts = path.split("?", 1)[0].strip("/").split("/")
        if len(parts) != 4 or parts[0] != "ws":
            return None, None
        return self.by_tail.get((parts[2], parts[3])), parts[1]

    @staticmethod
    def parse_content_type(value):
        fields = [f.strip() for f in (value or "").split(";")]
        params = {}
        for f in fields[1:]:
            k, _, v = f.partition("=")
            params[k.strip().lower()] = v.strip().strip('"')
        return fields[0].lower(), params

    def handle_soap(self, service, uf, content_type, body):
        media, params = self.parse_content_type(content_type)
        if media != "application/soap+xml":
            raise PeerError("soap:Sender", "Content-Type '%s' não suportado; esperado application/soap+xml"
                            % (content_type or ""))
        if params.get("charset", "").lower() != "utf-8":
            raise PeerError("soap:Sender", "Charset deve ser utf-8")
        action = params.get("action", "")
        if action not in service.actions:
            raise PeerError("soap:Sender", "Server did not recognize the value of HTTP Header SOAPAction: %s."
                            % action)
        namespaces, msg_name, result_name = service.actions[action]
        try:
            env = etree.fromstring(body, safe_parser())
        except etree.XMLSyntaxError as e:
            raise PeerError("soap:Sender", "Envelope XML mal formado: %s" % e)
        if env.tag != qn("Envelope", SOAP12):
            raise PeerError("soap:VersionMismatch", "O elemento raiz deve ser Envelope de SOAP 1.2")
        soap_body = env.find(qn("Body", SOAP12))
        if soap_body is None:
            raise PeerError("soap:Sender", "Envelope sem Body")
        children = [c for c in soap_body if isinstance(c.tag, str)]
        msg_ns = etree.QName(children[0]).namespace if children else None
        if msg_ns not in namespaces:
            raise PeerError("soap:Sender", "Body deve estar no namespace %s" % " ou ".join(namespaces))
        if service.request_wrapper:
            if len(children) != 1 or children[0].tag != qn(service.request_wrapper, msg_ns):
                raise PeerError("soap:Sender", "Body deve conter somente {%s}%s" % (msg_ns, service.request_wrapper))
            children = [c for c in children[0] if isinstance(c.tag, str)]
        if len(children) != 1 or children[0].tag != qn(msg_name, msg_ns):
            raise PeerError("soap:Sender", "Body deve conter somente {%s}%s" % (msg_ns, msg_name))
        message = children[0]
        layout = service.layout
        if LAYOUTS[layout]["header"]:
            header = env.find(qn("Header", SOAP12))
            cabec = header.find(qn("nfeCabecMsg", msg_ns)) if header is not None else None
            if cabec is None or not child_text_ns(cabec, "cUF", msg_ns) or \
                    not child_text_ns(cabec, "versaoDados", msg_ns):
                raise PeerError("soap:Sender", "Header nfeCabecMsg com cUF e versaoDados é obrigatório")
        if msg_name == "nfeDadosMsgZip":
            try:
                raw = gzip.decompress(base64.b64decode((message.text or "").strip(), validate=True))
                doc = etree.fromstring(raw, safe_parser())
            except Exception as e:  # noqa: BLE001 - any decoding failure is the sender's
                raise PeerError("soap:Sender", "nfeDadosMsgZip inválido: %s" % e)
        else:
            docs = [c for c in message if isinstance(c.tag, str)]
            if len(docs) != 1:
                raise PeerError("soap:Sender", "nfeDadosMsg deve conter um documento")
            doc = detach(docs[0])
        answer = self.answer(service, uf, doc)
        self.check_answer(service, answer)
        return self.wrap(service, msg_ns, result_name, answer)

    # ---- CL-e -------------------------------------------------------------------
    def handle_cle(self, uf, content_type, body):
        media, params = self.parse_content_type(content_type)
        if media != "application/soap+xml" or params.get("charset", "").lower() != "utf-8":
            raise PeerError("soap:Sender", "Content-Type '%s' não suportado; esperado application/soap+xml; "
                            "charset=utf-8" % (content_type or ""))
        if params.get("action", "") != CLE_ACTION:
            raise PeerError("soap:Sender", "Server did not recognize the value of HTTP Header SOAPAction: %s."
                            % params.get("action", ""))
        try:
            env = etree.fromstring(body, safe_parser())
        except etree.XMLSyntaxError as e:
            raise PeerError("soap:Sender", "Envelope XML mal formado: %s" % e)
        if env.tag != qn("Envelope", SOAP12):
            raise PeerError("soap:VersionMismatch", "O elemento raiz deve ser Envelope de SOAP 1.2")
        lote = env.find("%s/%s/%s" % (qn("Body", SOAP12), qn("cleCadastroLote", CLE_NS), qn("cleDadosMsg", CLE_NS)))
        docs = [c for c in lote if isinstance(c.tag, str)] if lote is not None else []
        if len(docs) != 1:
            raise PeerError("soap:Sender", "Body deve conter {%s}cleCadastroLote/cleDadosMsg com um documento"
                            % CLE_NS)
        doc = detach(docs[0])
        tp_amb = self.find_text(doc, "tpAmb")
        if tp_amb not in ("1", "2"):
            tp_amb = "2"
        ret = etree.Element(qn("retCadCLe"), nsmap={None: NFE}, versao="1.00")
        sub(ret, "tpAmb", tp_amb)
        sub(ret, "verAplic", VER_APLIC)
        if doc.tag == qn("enviCLe") and self.cle_schema.validate(doc):
            cstat = 129
        else:
            sys.stderr.write("cle schema: %s\n" % self.cle_schema.error_log.last_error)
            cstat = 215
        sub(ret, "cStat", str(cstat))
        sub(ret, "xMotivo", CLE_MOTIVOS[cstat])
        if cstat == 129:
            sub(ret, "chvCLe", self.cle_key(doc, uf, tp_amb))
        sub(ret, "dhRecbto", now_text())
        if not self.cle_schema.validate(ret):
            raise RuntimeError("CL-e answer against its schema: %s" % self.cle_schema.error_log.last_error)
        inner = etree.tostring(ret, encoding="unicode")
        with self.state.lock:
            form = self.state.cle_form
        if form == "cdata":
            inner = "<![CDATA[" + inner + "]]>"
        elif form == "escaped":
            inner = inner.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        return ("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"%s\"><soap:Body>"
                "<cleCadastroLoteResponse xmlns=\"%s\"><cleCadastroLoteResult>%s</cleCadastroLoteResult>"
                "</cleCadastroLoteResponse></soap:Body></soap:Envelope>" % (SOAP12, CLE_NS, inner)).encode("utf-8")

    def cle_key(self, doc, uf, tp_amb):
        """cUF, AAMM, the carrier's document, model 99, series, number, emission type, code, check digit."""
        doc_id = (self.find_text(doc, "CNPJ") or self.find_text(doc, "CPF")).zfill(14)
        with self.state.lock:
            number = self.state.next_number()
        body = "%02d%s%s99000%09d1%08d" % (UF_CODES.get(uf, 35), datetime.date.today().strftime("%y%m"),
                                            doc_id, number, (number * 7919) % 100000000)
        total, weight = 0, 2
        for digit in reversed(body):
            total += int(digit) * weight
            weight = 2 if weight == 9 else weight + 1
        dv = 11 - total % 11
        return body + str(0 if dv >= 10 else dv)

    def wrap(self, service, ns, result_name, answer):
        env = etree.Element(qn("Envelope", SOAP12), nsmap={"soap": SOAP12,
                                                          "xsi": "http://www.w3.org/2001/XMLSchema-instance",
                                                          "xsd": "http://www.w3.org/2001/XMLSchema"})
        if LAYOUTS[service.layout]["header"]:
            header = etree.SubElement(env, qn("Header", SOAP12))
            cabec = etree.SubElement(header, qn("nfeCabecMsg", ns), nsmap={None: ns})
            etree.SubElement(cabec, qn("cUF", ns)).text = child_text(answer, "cUF") or \
                child_text(answer.find(qn("infInut")), "cUF") or \
                child_text(answer.find(qn("infCanc")), "cUF") or \
                child_text(answer.find(qn("infCons")), "cUF") or "35"
            etree.SubElement(cabec, qn("versaoDados", ns)).text = answer.get("versao")
        body = etree.SubElement(env, qn("Body", SOAP12))
        if service.response_wrapper:
            body = etree.SubElement(body, qn(service.response_wrapper, ns), nsmap={None: ns})
        result = etree.SubElement(body, qn(result_name, ns), nsmap={None: ns})
        result.append(answer)
        return etree.tostring(env, xml_declaration=True, encoding="utf-8")

    def check_answer(self, service, answer):
        schema = self.schemas[(service.layout, service.kind)][1]
        if not schema.validate(answer):
            raise RuntimeError("answer of %s %s against its schema: %s"
                               % (service.layout, service.name, schema.error_log.last_error))

    # ---- answers --------------------------------------------------------------
    def answer(self, service, uf, doc):
        kind, layout = service.kind, service.layout
        cuf = self.request_cuf(doc, uf)
        tp_amb = self.find_text(doc, "tpAmb") or "2"
        if tp_amb not in ("1", "2"):
            tp_amb = "2"
        expected_root = REQUEST_ROOTS[kind]
        expected_ver = DOC_VERSIONS.get((layout, kind), layout)
        schema = self.schemas[(layout, kind)][0]
        problem = None
        if doc.tag != qn(expected_root):
            problem = 215
        elif doc.get("versao") != expected_ver:
            problem = 239
        elif not schema.validate(doc):
            sys.stderr.write("schema: %s\n" % schema.error_log.last_error)
            problem = 225 if kind in ("autorizacao", "recepcao") else 215
        elif kind == "evento":
            problem = self.check_event_details(doc)
        version = expected_ver
        handler = getattr(self, "answer_" + kind.replace("retrecepcao", "retautorizacao")
                          .replace("recepcao", "autorizacao"))
        return handler(layout, version, doc, cuf, tp_amb, problem)

    def find_text(self, doc, tag):
        found = doc.find(".//" + qn(tag))
        return (found.text or "").strip() if found is not None else ""

    def request_cuf(self, doc, uf):
        text = self.find_text(doc, "cUF")
        if text.isdigit() and len(text) == 2:
            return int(text)
        return UF_CODES.get(uf, 35)

    def root(self, tag, version):
        return etree.Element(qn(tag), nsmap={None: NFE}, versao=version)

    def head(self, parent, tp_amb, cstat, cuf, dh=True):
        sub(parent, "tpAmb", tp_amb)
        sub(parent, "verAplic", VER_APLIC)
        sub(parent, "cStat", cstat)
        sub(parent, "xMotivo", MOTIVOS[cstat])
        sub(parent, "cUF", "%02d" % cuf)
        if dh:
            sub(parent, "dhRecbto", now_text())

    def answer_status(self, layout, version, doc, cuf, tp_amb, problem):
        ret = self.root("retConsStatServ", version)
        self.head(ret, tp_amb, problem or 107, cuf)
        if not problem:
            sub(ret, "tMed", 1)
        return ret

    def new_prot(self, cuf):
        with self.state.lock:
            n = self.state.next_number()
        return "1%02d%s%010d" % (cuf, time.strftime("%y"), n)

    def note_result(self, layout, nfe, cuf, tp_amb, results):
        inf = nfe.find(qn("infNFe"))
        key = (inf.get("Id") or "")[3:]
        digest = nfe.find(".//" + qn("DigestValue", DSIG))
        dig_val = (digest.text or "").strip() if digest is not None else ""
        cstat = self.verify_signature(nfe, "infNFe")
        if cstat is None:
            with self.state.lock:
                forced = self.state.note_status.get(key)
                known = key in self.state.notes or key in results
            cnf = child_text(inf.find(qn("ide")), "cNF")
            if forced is not None:
                cstat = forced
            elif cnf in CNF_RULES:
                cstat = CNF_RULES[cnf]
            elif known:
                cstat = 204
            else:
                cstat = 100
        prot = etree.Element(qn("protNFe"), nsmap={None: NFE}, versao=layout)
        info = sub(prot, "infProt")
        sub(info, "tpAmb", tp_amb)
        sub(info, "verAplic", VER_APLIC)
        sub(info, "chNFe", key)
        sub(info, "dhRecbto", now_text())
        if cstat in AUTHORISED + DENIED:
            sub(info, "nProt", self.new_prot(cuf))
        if dig_val:
            sub(info, "digVal", dig_val)
        sub(info, "cStat", cstat)
        sub(info, "xMotivo", MOTIVOS.get(cstat, "Rejeição"))
        results[key] = cstat
        if cstat in AUTHORISED + DENIED:
            with self.state.lock:
                self.state.notes[key] = etree.tostring(prot)
            if cstat in AUTHORISED:
                proc = etree.Element(qn("nfeProc"), nsmap={None: NFE}, versao=layout)
                proc.append(etree.fromstring(etree.tostring(nfe)))
                proc.append(etree.fromstring(etree.tostring(prot)))
                emit = inf.find(qn("emit"))
                issuer = child_text(emit, "CNPJ") or child_text(emit, "CPF")
                with self.state.lock:
                    self.state.issuers[key] = issuer
                # The recipient sees only the summary until it manifests.
                dest = inf.find(qn("dest"))
                recipient = (child_text(dest, "CNPJ") or child_text(dest, "CPF")) if dest is not None else ""
                summaries = {}
                if recipient and recipient != issuer:
                    summaries[recipient] = ("resNFe_v1.01.xsd", self.note_summary(inf, key, dig_val, info), True)
                self.publish("procNFe_v%s.xsd" % layout, proc, self.parties(inf), summaries)
        return prot

    @staticmethod
    def parties(inf):
        """Documents of the issuer, the recipient and those allowed to fetch the note."""
        out = set()
        for path in ("emit/CNPJ", "emit/CPF", "dest/CNPJ", "dest/CPF", "autXML/CNPJ", "autXML/CPF"):
            for e in inf.findall("/".join(qn(p) for p in path.split("/"))):
                out.add((e.text or "").strip())
        return out

    def publish(self, schema_name, element, parties, summaries=None):
        """summaries: party -> (schema, element, only until the party manifests about the note)."""
        summaries = {p: (s, etree.tostring(e), u) for p, (s, e, u) in (summaries or {}).items()}
        with self.state.lock:
            nsu = "%015d" % (len(self.state.documents) + 1)
            self.state.documents.append((nsu, schema_name, etree.tostring(element), parties | set(summaries),
                                         summaries))

    @staticmethod
    def note_summary(inf, key, dig_val, prot_info):
        emit = inf.find(qn("emit"))
        res = etree.Element(qn("resNFe"), nsmap={None: NFE}, versao="1.01")
        sub(res, "chNFe", key)
        doc = "CNPJ" if child_text(emit, "CNPJ") else "CPF"
        sub(res, doc, child_text(emit, doc))
        sub(res, "xNome", child_text(emit, "xNome") or "Emitente")
        sub(res, "IE", child_text(emit, "IE") or "ISENTO")
        sub(res, "dhEmi", now_text())
        sub(res, "tpNF", child_text(inf.find(qn("ide")), "tpNF") or "1")
        total = inf.find(qn("total") + "/" + qn("ICMSTot"))
        sub(res, "vNF", child_text(total, "vNF") if total is not None else "0.00")
        if dig_val:
            sub(res, "digVal", dig_val)
        sub(res, "dhRecbto", child_text(prot_info, "dhRecbto"))
        sub(res, "nProt", child_text(prot_info, "nProt"))
        sub(res, "cSitNFe", "1")
        return res

    @staticmethod
    def event_summary(inf, ret_info):
        res = etree.Element(qn("resEvento"), nsmap={None: NFE}, versao="1.01")
        sub(res, "cOrgao", child_text(inf, "cOrgao"))
        doc = "CNPJ" if child_text(inf, "CNPJ") else "CPF"
        sub(res, doc, child_text(inf, doc))
        for tag in ("chNFe", "dhEvento", "tpEvento", "nSeqEvento"):
            sub(res, tag, child_text(inf, tag))
        det = inf.find(qn("detEvento"))
        sub(res, "xEvento", (child_text(det, "descEvento") if det is not None else "") or "Evento")
        sub(res, "dhRecbto", child_text(ret_info, "dhRegEvento"))
        sub(res, "nProt", child_text(ret_info, "nProt"))
        return res

    def answer_autorizacao(self, layout, version, doc, cuf, tp_amb, problem):
        ret = self.root("retEnviNFe", version)
        notes = doc.findall(qn("NFe"))
        sync = child_text(doc, "indSinc") == "1"
        if not problem and sync and len(notes) > 1:
            problem = 452
        if problem:
            self.head(ret, tp_amb, problem, cuf)
            return ret
        results = {}
        protocols = [self.note_result(layout, nfe, cuf, tp_amb, results) for nfe in notes]
        if sync:
            self.head(ret, tp_amb, 104, cuf)
            ret.append(protocols[0])
            return ret
        with self.state.lock:
            number = "%02d%013d" % (cuf, self.state.next_number())
            self.state.receipts[number] = {"protocols": [etree.tostring(p) for p in protocols],
                                           "cUF": cuf, "pending": self.state.pending_polls}
        self.head(ret, tp_amb, 103, cuf)
        rec = sub(ret, "infRec")
        sub(rec, "nRec", number)
        sub(rec, "tMed", 1)
        return ret

    def answer_retautorizacao(self, layout, version, doc, cuf, tp_amb, problem):
        ret = self.root("retConsReciNFe", version)
        number = child_text(doc, "nRec")
        sub(ret, "tpAmb", tp_amb)
        sub(ret, "verAplic", VER_APLIC)
        sub(ret, "nRec", number if len(number) == 15 and number.isdigit() else "0" * 15)
        with self.state.lock:
            receipt = self.state.receipts.get(number)
            if receipt and receipt["pending"] > 0:
                receipt["pending"] -= 1
                cstat = 105
            else:
                cstat = 104 if receipt else 106
        cstat = problem or cstat
        sub(ret, "cStat", cstat)
        sub(ret, "xMotivo", MOTIVOS[cstat])
        # The batch's UF: a query to the national environment carries none,
        # and its own code is not one the receipt answer may name.
        sub(ret, "cUF", "%02d" % (receipt["cUF"] if receipt else cuf))
        if LAYOUTS[layout]["dh_in_queries"]:
            sub(ret, "dhRecbto", now_text())
        if cstat == 104:
            for p in receipt["protocols"]:
                ret.append(etree.fromstring(p))
        return ret

    def answer_consulta(self, layout, version, doc, cuf, tp_amb, problem):
        ret = self.root("retConsSitNFe", version)
        key = child_text(doc, "chNFe")
        with self.state.lock:
            stored = self.state.notes.get(key)
        prot = etree.fromstring(stored) if stored and not problem else None
        cstat = problem or (int(prot.find(".//" + qn("cStat")).text) if prot is not None else 217)
        with self.state.lock:
            events = list(self.state.events.get(key, [])) if prot is not None else []
            if prot is not None and key in self.state.cancelled:
                cstat = 101
        sub(ret, "tpAmb", tp_amb)
        sub(ret, "verAplic", VER_APLIC)
        sub(ret, "cStat", cstat)
        sub(ret, "xMotivo", MOTIVOS[cstat])
        sub(ret, "cUF", "%02d" % cuf)
        if LAYOUTS[layout]["dh_in_queries"]:
            sub(ret, "dhRecbto", now_text())
        sub(ret, "chNFe", key if len(key) == 44 and key.isdigit() else "0" * 44)
        if prot is not None:
            ret.append(prot)
        if layout != "2.00":
            for e in events:
                ret.append(etree.fromstring(e))
        return ret

    def answer_inutilizacao(self, layout, version, doc, cuf, tp_amb, problem):
        ret = self.root("retInutNFe", version)
        inf_req = doc.find(qn("infInut"))
        cstat = problem or self.verify_signature(doc, "infInut") or 102
        inf = sub(ret, "infInut")
        self.head(inf, tp_amb, cstat, cuf, dh=False)
        if cstat == 102:
            for tag in ("ano", "CNPJ", "mod", "serie", "nNFIni", "nNFFin"):
                value = child_text(inf_req, tag)
                if value:
                    sub(inf, tag, value)
        sub(inf, "dhRecbto", now_text())
        if cstat == 102:
            sub(inf, "nProt", self.new_prot(cuf))
        return ret

    def answer_cancelamento(self, layout, version, doc, cuf, tp_amb, problem):
        ret = self.root("retCancNFe", version)
        inf_req = doc.find(qn("infCanc"))
        cstat = problem or self.verify_signature(doc, "infCanc") or 101
        inf = sub(ret, "infCanc")
        self.head(inf, tp_amb, cstat, cuf, dh=False)
        key = child_text(inf_req, "chNFe")
        if len(key) == 44 and key.isdigit():
            sub(inf, "chNFe", key)
        sub(inf, "dhRecbto", now_text())
        if cstat == 101:
            sub(inf, "nProt", self.new_prot(cuf))
        return ret

    def answer_cadastro(self, layout, version, doc, cuf, tp_amb, problem):
        ret = self.root("retConsCad", version)
        cons = doc.find(qn("infCons"))
        inf = sub(ret, "infCons")
        uf = child_text(cons, "UF") or "SP"
        kind, value = "CNPJ", "00000000000000"
        for tag in ("IE", "CNPJ", "CPF"):
            if child_text(cons, tag):
                kind, value = tag, child_text(cons, tag)
        cstat = problem or (259 if set(value) == {"0"} else 111)
        sub(inf, "verAplic", VER_APLIC)
        sub(inf, "cStat", cstat)
        sub(inf, "xMotivo", MOTIVOS[cstat])
        sub(inf, "UF", uf if uf in UF_CODES else "SP")
        sub(inf, kind, value)
        sub(inf, "dhCons", now_text())
        sub(inf, "cUF", "%02d" % cuf)
        if cstat == 111:
            cad = sub(inf, "infCad")
            sub(cad, "IE", value if kind == "IE" else "112006603110")
            if kind == "CPF":
                sub(cad, "CPF", value)
            else:
                sub(cad, "CNPJ", value if kind == "CNPJ" else "58716523000119")
            sub(cad, "UF", uf if uf in UF_CODES and len(uf) == 2 and uf != "AN" else "SP")
            sub(cad, "cSit", 1)
            sub(cad, "indCredNFe", 1)
            sub(cad, "indCredCTe", 4)
            sub(cad, "xNome", "CONTRIBUINTE DE TESTE")
        return ret

    def check_event_details(self, doc):
        for evento in doc.findall(qn("evento")):
            kind = child_text(evento.find(qn("infEvento")), "tpEvento")
            schema = self.event_schemas.get(kind)
            if schema is None:
                continue
            if kind in DETAIL_SCHEMAS:
                # These packages describe only the event's detEvento.
                det = evento.find(qn("infEvento") + "/" + qn("detEvento"))
                if det is None or not schema.validate(etree.fromstring(etree.tostring(det))):
                    sys.stderr.write("schema of event %s: %s\n" % (kind, schema.error_log.last_error))
                    return 215
                continue
            single = etree.fromstring(etree.tostring(doc))
            for other in single.findall(qn("evento")):
                if child_text(other.find(qn("infEvento")), "tpEvento") != kind:
                    single.remove(other)
            if not schema.validate(single):
                sys.stderr.write("schema of event %s: %s\n" % (kind, schema.error_log.last_error))
                return 215
        return None

    def answer_evento(self, layout, version, doc, cuf, tp_amb, problem):
        ret = self.root("retEnvEvento", version)
        sub(ret, "idLote", child_text(doc, "idLote") or "0")
        sub(ret, "tpAmb", tp_amb)
        sub(ret, "verAplic", VER_APLIC)
        eventos = doc.findall(qn("evento"))
        organ = child_text(eventos[0].find(qn("infEvento")), "cOrgao") if eventos else ""
        sub(ret, "cOrgao", organ if organ.isdigit() and len(organ) == 2 else "%02d" % cuf)
        sub(ret, "cStat", problem or 128)
        sub(ret, "xMotivo", MOTIVOS[problem or 128])
        if problem:
            return ret
        for evento in eventos:
            ret.append(self.event_result(evento, tp_amb, cuf))
        return ret

    # The cancellation of an extension request names a request of its term
    # (111500 for 111502, 111501 for 111503) registered here for the same key.
    def check_cancelled_request(self, inf, key, kind):
        term = {"111502": "111500", "111503": "111501"}.get(kind)
        if term is None:
            return None
        named = ""
        det = inf.find(qn("detEvento"))
        if det is not None:
            named = child_text(det, "idPedidoCancelado")
        wanted = (named[8:52], named[2:8], named[52:].lstrip("0"))
        with self.state.lock:
            registered = wanted in self.state.registered
        return None if registered and wanted[0] == key and wanted[1] == term else 594

    def event_result(self, evento, tp_amb, cuf):
        inf = evento.find(qn("infEvento"))
        event_id = inf.get("Id") or ""
        key = child_text(inf, "chNFe")
        kind = child_text(inf, "tpEvento")
        identity = (key, kind, child_text(inf, "nSeqEvento").lstrip("0"))
        with self.state.lock:
            forced = self.state.event_status.get(event_id)
            known = key in self.state.notes
            duplicate = identity in self.state.registered
        # A manifestation about a note this authority never authorised is
        # registered without a link to it.
        # EPEC is registered in contingency, before the note exists here.
        plain = 136 if kind == "110140" or (kind.startswith("2102") and not known) else 135
        cstat = (self.verify_signature(evento, "infEvento") or (573 if duplicate else None) or forced
                 or self.check_cancelled_request(inf, key, kind) or plain)
        ret = etree.Element(qn("retEvento"), nsmap={None: NFE}, versao="1.00")
        info = sub(ret, "infEvento")
        sub(info, "tpAmb", tp_amb)
        sub(info, "verAplic", VER_APLIC)
        sub(info, "cOrgao", child_text(inf, "cOrgao"))
        sub(info, "cStat", cstat)
        sub(info, "xMotivo", MOTIVOS.get(cstat, "Rejeição"))
        sub(info, "chNFe", key)
        sub(info, "tpEvento", kind)
        sub(info, "nSeqEvento", child_text(inf, "nSeqEvento"))
        if kind == "110140":
            # The EPEC answer names the issuer's UF, as its own layout requires.
            sub(info, "cOrgaoAutor", child_text(inf.find(qn("detEvento")), "cOrgaoAutor"))
        sub(info, "dhRegEvento", now_text())
        if cstat in EVENT_REGISTERED:
            sub(info, "nProt", self.new_prot(cuf))
            proc = etree.Element(qn("procEventoNFe"), nsmap={None: NFE}, versao="1.00")
            proc.append(etree.fromstring(etree.tostring(evento)))
            proc.append(etree.fromstring(etree.tostring(ret)))
            with self.state.lock:
                self.state.registered.add(identity)
                self.state.events.setdefault(key, []).append(etree.tostring(proc))
                if kind == "110111":
                    self.state.cancelled.add(key)
            parties = {child_text(inf, "CNPJ"), child_text(inf, "CPF")} - {""}
            # The note's issuer learns of the others' events by their summary.
            with self.state.lock:
                issuer = self.state.issuers.get(key, "")
            summaries = {}
            if issuer and issuer not in parties:
                summaries[issuer] = ("resEvento_v1.01.xsd", self.event_summary(inf, info), False)
            self.publish("procEventoNFe_v1.00.xsd", proc, parties, summaries)
        return ret

    def answer_distribuicao(self, layout, version, doc, cuf, tp_amb, problem):
        ret = self.root("retDistDFeInt", version)
        party = child_text(doc, "CNPJ") or child_text(doc, "CPF")
        with self.state.lock:
            manifested = {k for k, kind, _ in self.state.registered if kind.startswith("2102")}
            docs = []
            for nsu, schema_name, xml, parties, summaries in self.state.documents:
                if party not in parties:
                    continue
                if party in summaries:
                    s_schema, s_xml, until_manifest = summaries[party]
                    key = (etree.fromstring(xml).findtext(".//" + qn("chNFe")) or "").strip()
                    if not until_manifest or key not in manifested:
                        schema_name, xml = s_schema, s_xml
                docs.append((nsu, schema_name, xml, parties))
        max_nsu = docs[-1][0] if docs else "0" * 15
        found = []
        if doc.find(qn("distNSU")) is not None:
            last = child_text(doc.find(qn("distNSU")), "ultNSU").zfill(15)
            found = [d for d in docs if d[0] > last][:50]
        elif doc.find(qn("consNSU")) is not None:
            wanted = child_text(doc.find(qn("consNSU")), "NSU").zfill(15)
            found = [d for d in docs if d[0] == wanted]
        elif doc.find(qn("consChNFe")) is not None:
            wanted = child_text(doc.find(qn("consChNFe")), "chNFe")
            found = [d for d in docs if d[1].startswith(("procNFe", "resNFe")) and wanted.encode() in d[2]][:1]
        cstat = problem or (138 if found else 137)
        sub(ret, "tpAmb", tp_amb)
        sub(ret, "verAplic", VER_APLIC)
        sub(ret, "cStat", cstat)
        sub(ret, "xMotivo", MOTIVOS[cstat])
        sub(ret, "dhResp", now_text())
        # Where the caller stands afterwards: the last document given, else the newest there is.
        sub(ret, "ultNSU", found[-1][0] if found else max_nsu)
        sub(ret, "maxNSU", max_nsu)
        if found and not problem:
            lot = sub(ret, "loteDistDFeInt")
            for nsu, schema_name, xml, _ in found:
                z = sub(lot, "docZip", base64.b64encode(gzip.compress(xml)).decode())
                z.set("NSU", nsu)
                z.set("schema", schema_name)
        return ret

    def notes_for(self, party):
        """(NSU, nfeProc element) of each note authorised here that the party may fetch."""
        with self.state.lock:
            docs = [(nsu, xml) for nsu, schema_name, xml, parties, _ in self.state.documents
                    if schema_name.startswith("procNFe") and party in parties]
        return [(nsu, etree.fromstring(xml)) for nsu, xml in docs]

    def answer_destinadas(self, layout, version, doc, cuf, tp_amb, problem):
        ret = self.root("retConsNFeDest", version)
        party = child_text(doc, "CNPJ")
        last = child_text(doc, "ultNSU") or "0"
        found = [] if problem else [(nsu, proc) for nsu, proc in self.notes_for(party)
                                    if int(nsu) > int(last)][:50]
        cstat = problem or (138 if found else 137)
        sub(ret, "tpAmb", tp_amb)
        sub(ret, "verAplic", VER_APLIC)
        sub(ret, "cStat", cstat)
        sub(ret, "xMotivo", MOTIVOS[cstat])
        sub(ret, "dhResp", now_text())
        sub(ret, "indCont", "0")
        # The layout writes NSUs without leading zeros, and none at all for zero.
        ultimo = int(found[-1][0]) if found else int(last)
        if ultimo:
            sub(ret, "ultNSU", str(ultimo))
        for nsu, proc in found:
            inf = proc.find(".//" + qn("infNFe"))
            info = proc.find(".//" + qn("infProt"))
            emit = inf.find(qn("emit"))
            res = sub(sub(ret, "ret"), "resNFe")
            res.set("NSU", str(int(nsu)))
            sub(res, "chNFe", child_text(info, "chNFe"))
            kind = "CNPJ" if child_text(emit, "CNPJ") else "CPF"
            sub(res, kind, child_text(emit, kind))
            sub(res, "xNome", child_text(emit, "xNome") or "Emitente")
            sub(res, "IE", child_text(emit, "IE") or "ISENTO")
            sub(res, "dEmi", datetime.date.today().isoformat())
            sub(res, "tpNF", child_text(inf.find(qn("ide")), "tpNF") or "1")
            total = inf.find(qn("total") + "/" + qn("ICMSTot"))
            sub(res, "vNF", child_text(total, "vNF") if total is not None else "0.00")
            sub(res, "digVal", child_text(info, "digVal"))
            sub(res, "dhRecbto", child_text(info, "dhRecbto"))
            sub(res, "cSitNFe", "1")
            sub(res, "cSitConf", "0")
        return ret

    def answer_download(self, layout, version, doc, cuf, tp_amb, problem):
        ret = self.root("retDownloadNFe", version)
        party = child_text(doc, "CNPJ")
        sub(ret, "tpAmb", tp_amb)
        sub(ret, "verAplic", VER_APLIC)
        cstat = problem or 139
        sub(ret, "cStat", cstat)
        sub(ret, "xMotivo", MOTIVOS[cstat])
        sub(ret, "dhResp", now_text())
        if problem:
            return ret
        procs = {child_text(p.find(".//" + qn("infProt")), "chNFe"): p for _, p in self.notes_for(party)}
        with self.state.lock:
            form = self.state.download_form
        for e in doc.findall(qn("chNFe")):
            key = (e.text or "").strip()
            item = sub(ret, "retNFe")
            sub(item, "chNFe", key)
            proc = procs.get(key)
            sub(item, "cStat", 140 if proc is not None else 217)
            sub(item, "xMotivo", MOTIVOS[140 if proc is not None else 217])
            if proc is None:
                continue
            if form == "zip":
                group = sub(item, "procNFeGrupoZip")
                for name, tag in (("NFeZip", "NFe"), ("protNFeZip", "protNFe")):
                    part = etree.tostring(proc.find(qn(tag)), xml_declaration=True, encoding="utf-8")
                    sub(group, name, base64.b64encode(gzip.compress(part)).decode())
            else:
                holder = sub(item, "procNFe")
                holder.set("schema", "procNFe_v%s.xsd" % proc.get("versao"))
                holder.append(etree.fromstring(etree.tostring(proc)))
        return ret

    # ---- signatures -----------------------------------------------------------
    def verify_signature(self, element, id_node):
        """None when the signature holds, else the authority's rejection code."""
        data = etree.tostring(element)
        with tempfile.NamedTemporaryFile(suffix=".xml", delete=False) as f:
            f.write(data)
            name = f.name
        try:
            run = subprocess.run(["xmlsec1", "--verify", "--trusted-pem", self.signer_ca,
                                  "--id-attr:Id", id_node, name],
                                 capture_output=True, text=True, timeout=30)
        finally:
            os.unlink(name)
        if run.returncode == 0:
            return None
        lines = [line.strip() for line in (run.stdout + run.stderr).splitlines()]
        if "FAIL" in lines:  # digest or signature value differ
            return 297
        if any("x509" in line.lower() or "certificate" in line.lower() for line in lines):
            return 290  # the signing certificate does not chain to the trusted CA
        return 297


def detach(elem):
    """The element as a document of its own, without the declarations it only
    inherited from the envelope (they would change its canonical form)."""
    own = set()
    for e in elem.iter():
        if not isinstance(e.tag, str):
            continue
        parent = e.getparent()
        inherited = parent.nsmap if parent is not None else {}
        own.update(k or "" for k, v in e.nsmap.items() if inherited.get(k) != v)
    doc = etree.fromstring(etree.tostring(elem), safe_parser())
    etree.cleanup_namespaces(doc, keep_ns_prefixes=[p for p in own if p])
    return doc


def child_text_ns(elem, tag, ns):
    found = elem.find(qn(tag, ns))
    return (found.text or "").strip() if found is not None else ""


def fault_envelope(code, reason):
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<soap:Envelope xmlns:soap=\"%s\"><soap:Body><soap:Fault><soap:Code><soap:Value>%s</soap:Value>"
            "</soap:Code><soap:Reason><soap:Text xml:lang=\"pt-BR\">%s</soap:Text></soap:Reason>"
            "</soap:Fault></soap:Body></soap:Envelope>"
            % (SOAP12, code, reason.replace("&", "&amp;").replace("<", "&lt;"))).encode("utf-8")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KroAuthority/1.0"

    def log_message(self, fmt, *args):
        if self.server.authority.args.verbose:
            sys.stderr.write("%s - %s\n" % (self.address_string(), fmt % args))

    def read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def send(self, status, body, content_type="application/soap+xml; charset=utf-8"):
        self.send_response(status)
        if body:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        if self.path.split("?")[0] == "/control":
            st = self.server.authority.state
            with st.lock:
                data = {"requests": st.requests, "receipts": sorted(st.receipts),
                        "notes": sorted(st.notes), "fault": st.fault}
            self.send(200, json.dumps(data).encode(), "application/json")
        else:
            self.send(405, b"", "text/plain")

    def do_POST(self):
        authority = self.server.authority
        body = self.read_body()
        if self.path.split("?")[0] == "/control":
            self.control(body)
            return
        st = authority.state
        with st.lock:
            st.requests += 1
            number = st.requests
            fault = dict(st.fault)
            applies = fault["mode"] != "none" or fault["delay_ms"]
            applies = applies and (not fault["path"] or fault["path"] in self.path)
            if applies and fault["times"] is not None:
                if fault["times"] <= 0:
                    applies = False
                else:
                    st.fault["times"] -= 1
        authority.log_request(number, self.path, self.headers, body)
        if applies:
            if fault["delay_ms"]:
                time.sleep(fault["delay_ms"] / 1000.0)
            mode = fault["mode"]
            if mode == "drop":
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return
            if mode == "soap_fault":
                self.send(500, fault_envelope("soap:Receiver", "Server was unable to process request."))
                return
            if mode == "http500":
                self.send(500, b"")
                return
            if mode == "malformed":
                self.send(200, b"<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\""
                          + SOAP12.encode() + b"\"><soap:Body><nfeResultMsg><retConsStatServ")
                return
        parts = self.path.split("?", 1)[0].strip("/").split("/")
        if len(parts) == 4 and parts[0] == "ws" and parts[2] == "cle" and parts[3] == CLE_KEY:
            try:
                self.send(200, authority.handle_cle(parts[1], self.headers.get("Content-Type"), body))
            except PeerError as e:
                self.send(500, fault_envelope(e.code, e.reason))
            except Exception as e:  # noqa: BLE001 - a fault of the peer itself
                sys.stderr.write("authority peer failure: %r\n" % e)
                self.send(500, ("authority peer failure: %s" % e).encode("utf-8"), "text/plain")
            return
        service, uf = authority.find_service(self.path)
        if service is None:
            self.send(404, b"no such service", "text/plain")
            return
        try:
            answer = authority.handle_soap(service, uf, self.headers.get("Content-Type"), body)
        except PeerError as e:
            self.send(500, fault_envelope(e.code, e.reason))
            return
        except Exception as e:  # noqa: BLE001 - a fault of the peer itself
            sys.stderr.write("authority peer failure: %r\n" % e)
            self.send(500, ("authority peer failure: %s" % e).encode("utf-8"), "text/plain")
            return
        self.send(200, answer)

    def control(self, body):
        authority = self.server.authority
        st = authority.state
        try:
            data = json.loads(body or b"{}")
            with st.lock:
                if data.get("reset"):
                    st.reset()
                    authority.apply_start_settings()
                if "fault" in data:
                    f = data["fault"]
                    mode = f.get("mode", "none")
                    if mode not in FAULT_MODES:
                        raise ValueError("unknown fault mode: %s" % mode)
                    st.fault = {"mode": mode, "delay_ms": int(f.get("delay_ms", 0)),
                                "times": f.get("times"), "path": f.get("path", "")}
                for key, cstat in (data.get("note_status") or {}).items():
                    st.note_status[key] = int(cstat)
                for key, cstat in (data.get("event_status") or {}).items():
                    st.event_status[key] = int(cstat)
                if "cle_answer_form" in data:
                    if data["cle_answer_form"] not in CLE_FORMS:
                        raise ValueError("unknown CL-e answer form: %s" % data["cle_answer_form"])
                    st.cle_form = data["cle_answer_form"]
                if "download_form" in data:
                    if data["download_form"] not in DOWNLOAD_FORMS:
                        raise ValueError("unknown download form: %s" % data["download_form"])
                    st.download_form = data["download_form"]
                if "pending_polls" in data:
                    st.pending_polls = int(data["pending_polls"])
        except (ValueError, TypeError, AttributeError) as e:
            self.send(400, json.dumps({"ok": False, "error": str(e)}).encode(), "application/json")
            return
        self.send(200, b'{"ok": true}', "application/json")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, authority, context):
        self.authority = authority
        self.context = context
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # The handshake runs in the request's own thread so that a slow or
        # refused client does not hold up the others.
        request.settimeout(30)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            if self.authority.args.verbose:
                sys.stderr.write("TLS refused: %s\n" % e)
            request.close()
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def shutdown_request(self, request):
        try:
            request.close()
        except OSError:
            pass


def default_schemas():
    shared = os.environ.get("KRO_SHARED")
    if shared:
        return os.path.join(shared, "schemas")
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, "..", "..", "..", "..", "shared", "schemas"))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--port", type=int, default=0, help="port to listen on (0: a free one)")
    p.add_argument("--cert", required=True, help="server certificate (PEM)")
    p.add_argument("--key", required=True, help="server private key (PEM)")
    p.add_argument("--ca", required=True, help="CA that client certificates must chain to")
    p.add_argument("--signer-ca", help="CA of the signing certificates (default: --ca)")
    p.add_argument("--schemas", default=default_schemas(), help="folder of the schema packages")
    p.add_argument("--log-dir", help="folder for one file per request received")
    p.add_argument("--write-servers-ini", metavar="FILE", help="write a servers file pointing here")
    p.add_argument("--uf", default="SP", help="comma-separated sections of the servers file")
    p.add_argument("--delay-ms", type=int, default=0, help="sleep before every answer")
    p.add_argument("--fault", choices=FAULT_MODES, default="none", help="answer every request this way")
    p.add_argument("--fault-times", type=int, help="apply --fault/--delay-ms to this many requests only")
    p.add_argument("--note-status", action="append", metavar="CHNFE=CSTAT",
                   help="result of the note with that access key")
    p.add_argument("--accept-action", action="append", metavar="INIKEY=ACTION",
                   help="also accept this SOAP action at the service of that servers-INI key")
    p.add_argument("--cle-answer-form", choices=CLE_FORMS, default="plain",
                   help="how the CL-e answer sits in its result element")
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args()

    authority = Authority(args)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    context.load_verify_locations(cafile=args.ca)
    context.verify_mode = ssl.CERT_REQUIRED
    server = Server(("127.0.0.1", args.port), authority, context)
    port = server.server_address[1]
    if args.write_servers_ini:
        ufs = [u.strip() for u in args.uf.split(",") if u.strip()]
        tmp = args.write_servers_ini + ".tmp"
        with open(tmp, "w", encoding="utf-8", newline="") as f:
            f.write(authority.servers_ini(port, ufs))
        os.replace(tmp, args.write_servers_ini)
    print("PORT %d" % port, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
