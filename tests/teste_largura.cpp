// O que as telas do dinheiro põem na largura da tela: um nome cortado com
// "…" por colunas (acentos, marcas combinantes, ideogramas e emoji) e a barra
// de blocos de oitavos, arredondada para o oitavo mais perto.
#include "app_telas_do_dinheiro.h"
#include "app_texto.h"

#include <gtest/gtest.h>

namespace {

TEST(Largura, CortarNaLargura) {
  struct Caso {
    std::string texto;
    size_t largura;
    std::string esperado;
  };
  const Caso casos[] = {
      {"Tesouro Selic", 13, "Tesouro Selic"},  // cabe: inteiro
      {"Tesouro Selic", 12, "Tesouro Sel…"},
      {"Ação PETR4", 5, "Ação…"},
      {"e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301e\u0301"},  // três colunas, seis caracteres
      {"e\u0301e\u0301e\u0301", 2, "e\u0301…"},                // a marca fica com a letra dela
      {"表表表", 6, "表表表"},
      {"表表表", 5, "表表…"},
      {"表表表", 4, "表…"},  // o segundo não cabe pela metade
      {"a🚀b", 3, "a…"},
      {"a🚀b", 4, "a🚀b"},
      {"abc", 1, "…"},
      {"abc", 0, ""},
      {"", 0, ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.texto + " em " + std::to_string(caso.largura));
    EXPECT_EQ(cortar_na_largura(caso.texto, caso.largura), caso.esperado);
  }
}

TEST(Largura, BarraDeOitavos) {
  struct Caso {
    unsigned __int128 valor, maior;
    size_t colunas;
    std::string esperado;
  };
  constexpr unsigned __int128 MAXIMO = static_cast<unsigned __int128>(INT64_MAX) * 1000000;
  constexpr unsigned __int128 ENORME = static_cast<unsigned __int128>(1) << 126;  // valor * colunas * 16 não cabe
  const Caso casos[] = {
      {8, 8, 4, "████"},
      {1, 8, 1, "▏"},
      {2, 8, 1, "▎"},
      {3, 8, 1, "▍"},
      {4, 8, 1, "▌"},
      {5, 8, 1, "▋"},
      {6, 8, 1, "▊"},
      {7, 8, 1, "▉"},
      {3500, 8000, 8, "███▌"},  // 28 oitavos
      {1, 17, 1, ""},           // menos de meio oitavo: nada
      {1, 16, 1, "▏"},          // meio oitavo arredonda para cima
      {0, 5, 10, ""},
      {MAXIMO / 2, MAXIMO, 10, "█████"},  // um milhão de valores máximos, sem dar a volta
      {MAXIMO, MAXIMO, 3, "███"},
      {ENORME / 2, ENORME, 10, "█████"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.esperado);
    EXPECT_EQ(desenhar_barra(caso.valor, caso.maior, caso.colunas), caso.esperado);
  }
}

}  // namespace
