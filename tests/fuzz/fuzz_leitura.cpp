// Bytes quaisquer como arquivo de dados: o leitor devolve uma lista ou um
// erro explicado, nunca quebra; e o que ele aceita, gravado e lido de novo,
// dá a mesma lista e os mesmos bytes.
#include "app.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  std::string_view conteudo(reinterpret_cast<const char*>(dados), tamanho);
  std::vector<Investimento> lista;
  std::string erro;
  if (!decodificar_investimentos(conteudo, &lista, &erro)) {
    if (erro.empty()) std::abort();  // toda recusa se explica
    return 0;
  }
  const std::string gravado = codificar_investimentos(lista);
  std::vector<Investimento> relida;
  if (!decodificar_investimentos(gravado, &relida, &erro)) std::abort();
  if (codificar_investimentos(relida) != gravado || relida.size() != lista.size()) std::abort();
  for (size_t i = 0; i < lista.size(); ++i)
    if (relida[i].id != lista[i].id || relida[i].nome != lista[i].nome || relida[i].valor != lista[i].valor)
      std::abort();
  for (unsigned char c : gravado)
    if (c < 0x20 || c > 0x7e) std::abort();  // a forma gravada é só ASCII imprimível
  return 0;
}
