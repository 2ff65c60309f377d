// O valor de uma célula de planilha: nenhum texto derruba a conversão; ela
// aceita exatamente quando não diz motivo; e o que ela aceita, escrito de
// volta como uma planilha pt-BR o mostra (o ponto nos milhares, os
// centavos zerados, o sinal antes do R$ ou os parênteses), dá o mesmo valor.
#include "app_valor_da_planilha.h"

#include <cstdlib>
#include <string>

namespace {

// "R$ 1.234.567,00", com o sinal ou os parênteses pedidos.
std::string como_planilha(int64_t valor, bool parenteses) {
  uint64_t absoluto = valor < 0 ? 0 - static_cast<uint64_t>(valor) : static_cast<uint64_t>(valor);
  std::string algarismos = std::to_string(absoluto), agrupado;
  for (size_t i = 0; i < algarismos.size(); ++i) {
    if (i > 0 && (algarismos.size() - i) % 3 == 0) agrupado += '.';
    agrupado += algarismos[i];
  }
  std::string numero = "R$ " + agrupado + ",00";
  if (valor >= 0) return numero;
  return parenteses ? "(" + numero + ")" : "-" + numero;
}

void exigir(bool condicao) {
  if (!condicao) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  std::string celula(reinterpret_cast<const char*>(dados), tamanho);
  int64_t valor = 0;
  std::string motivo;
  bool aceito = converter_valor_da_planilha(celula, &valor, &motivo);
  exigir(aceito == motivo.empty());
  if (!aceito) return 0;
  for (bool parenteses : {false, true}) {
    int64_t de_volta = 0;
    std::string outro;
    exigir(converter_valor_da_planilha(como_planilha(valor, parenteses), &de_volta, &outro));
    exigir(de_volta == valor);
  }
  return 0;
}
