// Paths of the settings, resolved against the host folder, and folder walks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <utility>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace fs = std::filesystem;

bool kroDirectoryExists(const std::string& aDir) {
  const std::string p = NativePath(aDir);
  struct stat st {};
  // lstat looks at the link itself, so links can be judged separately below. The error codes
  // listed mean that the path names nothing usable; another one, such as EACCES on a parent
  // folder, still counts as an existing folder.
  if (::lstat(p.c_str(), &st) != 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
      case ENAMETOOLONG:
      case ENXIO:
      case ENODEV:
      case EINVAL:
        return false;
      default:
        return true;  // there, but not ours to look at
    }
  }
  if (S_ISLNK(st.st_mode)) {
    // Opening follows the link, so a dangling link, or a target this process may not read, gives
    // false. This is stricter than for a plain folder, which needs no read permission to be
    // reported as existing.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat alvo {};
    bool pasta = ::fstat(fd, &alvo) == 0 && S_ISDIR(alvo.st_mode);
    ::close(fd);
    return pasta;
  }
  return S_ISDIR(st.st_mode);
}

std::string GetActualDir() {
  const std::string pasta = GetHostDir();
  // Every path expansion asks: the folder found last is not looked up again.
  thread_local std::string encontrada;
  // The cache is per thread and needs no lock. Only a successful check is stored, so a missing
  // folder is looked up again, and raises again, on each call, while a found one is not checked
  // again until GetHostDir gives another path or a different folder is cached.
  if (pasta == encontrada) return pasta;
  if (!kroDirectoryExists(pasta))
    throw EkroNFeDirNotFoundException("Não foi possível encontrar o Diretório Atual: " + pasta, "");
  encontrada = pasta;
  return pasta;
}

void FixSlash(std::string& aPath) { aPath = FixSlashPath(aPath); }

std::string ExpandPathFull(const std::string& aPath) {
  // Called only for its exception: expansion must not go on against a host folder that does not
  // exist.
  GetActualDir();
  return ExpandHostPathFull(aPath);
}

std::string ExpandPath(const std::string& aPath) {
  if (aPath.empty()) return {};
  // A path with two leading delimiters, such as "//server/share", does not depend on the host
  // folder, so it is expanded even when that folder is missing.
  const bool rede = aPath.size() >= 2 && IsPathDelimiter(aPath[0]) && IsPathDelimiter(aPath[1]);
  if (!rede) GetActualDir();
  return ExpandHostPath(aPath);
}

void RemoveVersaoManualDoPath(std::string& aPath) {
  std::string path = NativePath(aPath);
  const std::string maiusculo = UpperCase(path);
  for (const char* pasta : {"/VM30", "/VM40", "/VM50", "/VM60"}) {
    // The search runs on an upper-case copy but its offset cuts the original, so both must have
    // the same byte length. "/VM50" also matches "/vm50a": "/app/templates/vm50a/SP" is cut to
    // "/app/templates" before FixSlash. Everything after the match is lost, and a path without a
    // match is still normalised.
    std::size_t p = maiusculo.find(pasta);
    if (p != std::string::npos) {
      path.erase(p);
      break;
    }
  }
  FixSlash(path);
  aPath = path;
}

namespace {

// The wildcards of a file mask: "*" any run, "?" one character; letter case
// is ignored and "*.*" takes every name, dotted or not.
bool Combina(const std::string& aNome, const std::string& aMascara) {
  if (aMascara == "*.*") return true;
  const std::string n = LowerCase(aNome), m = LowerCase(aMascara);
  // estrela remembers the last "*" and volta the name position it is tried from. On a mismatch the
  // star swallows one more character and matching resumes after it. With "abab" and "*ab", the
  // first "ab" uses up the mask at position 2, so the match restarts at 1, then at 2, where the
  // final "ab" fits.
  std::size_t i = 0, j = 0, estrela = std::string::npos, volta = 0;
  while (i < n.size()) {
    if (j < m.size() && (m[j] == '?' || m[j] == n[i])) {
      ++i;
      ++j;
    } else if (j < m.size() && m[j] == '*') {
      estrela = j++;
      volta = i;
    } else if (estrela != std::string::npos) {
      j = estrela + 1;
      i = ++volta;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == '*') ++j;
  return j == m.size();
}

using TVisitadas = std::set<std::pair<dev_t, ino_t>>;

void Percorrer(const std::string& aPasta, const std::string& aMascara, bool aRecursivo, TStringList& aLista,
               TVisitadas& aVisitadas) {
  try {
    std::string pasta = aPasta;
    FixSlash(pasta);
    pasta = NativePath(pasta);
    // A path that names no folder lists nothing.
    if (pasta.empty() || pasta.back() != PathDelim) return;
    struct stat st {};
    // A folder reached twice through links is walked once.
    if (::stat(pasta.c_str(), &st) != 0 || !aVisitadas.insert({st.st_dev, st.st_ino}).second) return;

    std::vector<std::string> arquivos, subpastas;
    std::error_code ec;
    // The error_code forms end the loop on a read failure instead of throwing, so an unreadable
    // folder contributes just the names gathered so far.
    for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
      const std::string nome = it->path().filename().string();
      std::error_code ecTipo;
      if (it->is_directory(ecTipo)) {
        // Folders starting with a dot are not entered, while files starting with a dot are still
        // tested against the mask.
        if (nome.front() != '.') subpastas.push_back(nome);
      } else if (Combina(nome, aMascara)) {
        arquivos.push_back(nome);
      }
    }
    auto ordem = [](const std::string& a, const std::string& b) {
      // Directory order is arbitrary, so names are sorted without regard to case. Names that
      // differ only in case fall back to a byte comparison, which puts "A.xml" before "a.xml" and
      // keeps the result repeatable.
      std::string la = LowerCase(a), lb = LowerCase(b);
      return la != lb ? la < lb : a < b;
    };
    std::sort(arquivos.begin(), arquivos.end(), ordem);
    std::sort(subpastas.begin(), subpastas.end(), ordem);
    for (const auto& nome : arquivos) aLista.Add(pasta + nome);
    if (aRecursivo)
      for (const auto& nome : subpastas) Percorrer(pasta + nome, aMascara, true, aLista, aVisitadas);
  } catch (const std::exception& e) {
    throw EkroNFeException("Não foi possível percorrer os arquivos das pastas " + std::string(e.what()), "");
  }
}

}  // namespace

void PercorrerArquivos(const std::string& aPasta, const std::string& aMascara, bool aRecursivo,
                       TStringList& aLista) {
  // A fresh set for each call limits the duplicate check to one walk. Results are appended to
  // aLista, so entries already there stay.
  TVisitadas visitadas;
  Percorrer(aPasta, aMascara, aRecursivo, aLista, visitadas);
}

}  // namespace kro
