// A conversão de números digitados contra uma referência simples, escrita
// de outro jeito: expressão regular e strtoll.
#include "app_texto.h"

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

// Os separadores de espaço do Unicode (categoria Zs) e os espaços do ASCII.
const char* const ESPACOS[] = {" ", "\t", "\n", "\v", "\f", "\r", "\u00a0", "\u1680", "\u2000", "\u2001",
                               "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
                               "\u2009", "\u200a", "\u202f", "\u205f", "\u3000"};

bool tirar_espaco(std::string* texto, bool do_inicio) {
  for (const char* espaco : ESPACOS) {
    std::string e(espaco);
    if (texto->size() < e.size()) continue;
    if (do_inicio && texto->compare(0, e.size(), e) == 0) {
      texto->erase(0, e.size());
      return true;
    }
    if (!do_inicio && texto->compare(texto->size() - e.size(), e.size(), e) == 0) {
      texto->erase(texto->size() - e.size());
      return true;
    }
  }
  return false;
}

Conversao referencia(std::string texto, int64_t* valor) {
  while (tirar_espaco(&texto, true)) {
  }
  while (tirar_espaco(&texto, false)) {
  }
  static const std::regex FORMA("[+-]?[0-9]+(_[0-9]+)*");
  if (!std::regex_match(texto, FORMA)) return Conversao::nao_e_inteiro;
  std::string sem_sublinhado;
  for (char c : texto)
    if (c != '_') sem_sublinhado += c;
  errno = 0;
  long long numero = std::strtoll(sem_sublinhado.c_str(), nullptr, 10);
  if (errno == ERANGE) return Conversao::fora_do_intervalo;
  *valor = numero;
  return Conversao::ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  if (tamanho > 256) return 0;  // o regex da biblioteca é recursivo; textos curtos bastam
  std::string texto(reinterpret_cast<const char*>(dados), tamanho);
  int64_t obtido = 0, esperado = 0;
  Conversao conversao = converter_inteiro(texto, &obtido);
  if (conversao != referencia(texto, &esperado)) std::abort();
  if (conversao == Conversao::ok && obtido != esperado) std::abort();
  return 0;
}
