// A dobra dos nomes (a busca) e a ordem das listagens da linha de comando.
#include "app_busca.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string dobrar(std::string_view texto) {
  std::string dobrado;
  dobrar_texto(texto, &dobrado);
  return dobrado;
}

TEST(Dobra, TiraMaiusculasAcentosEInvisiveis) {
  struct Caso {
    std::string texto, esperado;
  };
  const Caso casos[] = {
      {"", ""},
      {"Ação PETR4", "acao petr4"},
      {"ÁÉÍÓÚ âêô àã ç Ç ü", "aeiou aeo aa c c u"},
      {"e\u0301", "e"},                           // decomposto
      {"\u00e9", "e"},                            // composto
      {"CAFÉ", "cafe"},
      {"ﬁm", "fim"},                              // a ligadura desfeita
      {"Ａ１", "a1"},                             // as formas largas
      {"Straße", "strasse"},
      {"ma\u00adçã", "maca"},                     // o hífen suave não conta
      {"Ω Σ ς", "ω σ σ"},
      {"🚀 Foguete", "🚀 foguete"},                // o emoji fica
      {"日本", "日本"},
      {std::string("a\xff" "B", 3), std::string("a\xff" "b", 3)},  // um byte que não é UTF-8 fica
      {"tab\tE", "tab\te"},
  };
  for (const Caso& caso : casos) EXPECT_EQ(dobrar(caso.texto), caso.esperado) << caso.texto;
}

TEST(Dobra, NomeContemOTextoDobrado) {
  struct Caso {
    std::string nome, procurado;
    bool contem;
  };
  const Caso casos[] = {
      {"Ação PETR4", "acao", true},   {"Ação PETR4", "AÇÃO", true},  {"Ação PETR4", "petr", true},
      {"Ação PETR4", "acoes", false}, {"Ação PETR4", "", true},      {"Cafe\u0301", "café", true},
      {"café", "cafe\u0301", true},   {"Tesouro IPCA+", "ipca+", true}, {"🚀 lua", "🚀", true},
      {"a b", "ab", false},
  };
  for (const Caso& caso : casos) {
    std::string rascunho;
    EXPECT_EQ(nome_contem(caso.nome, dobrar(caso.procurado), &rascunho), caso.contem) << caso.nome << " / " << caso.procurado;
  }
}

TEST(Ordem, LeOsNomesDasOrdens) {
  EXPECT_EQ(ler_ordem("valor"), Ordem::valor);
  EXPECT_EQ(ler_ordem("nome"), Ordem::nome);
  EXPECT_EQ(ler_ordem("id"), Ordem::id);
  EXPECT_EQ(ler_ordem("Valor"), std::nullopt);
  EXPECT_EQ(ler_ordem(""), std::nullopt);
  EXPECT_EQ(ler_ordem("arquivo"), std::nullopt);
}

// As posições na ordem em que a ordenação as entrega.
std::vector<uint32_t> percorrer(std::vector<ChaveDaOrdem> chaves, const std::string* nomes = nullptr,
                                const std::vector<uint64_t>* onde = nullptr) {
  std::vector<uint32_t> posicoes;
  auto visitar = [&](std::span<const ChaveDaOrdem> pares) {
    for (const ChaveDaOrdem& par : pares) posicoes.push_back(par.posicao);
  };
  if (nomes) percorrer_pelos_nomes(chaves.data(), chaves.size(), *nomes, onde->data(), visitar);
  else {
    Crescente<ChaveDaOrdem> vetor;
    crescer_para(&vetor, chaves.size());
    std::copy(chaves.begin(), chaves.end(), vetor.dados.get());
    percorrer_pelos_numeros(&vetor, visitar);
  }
  return posicoes;
}

// A ordem do português sem maiúsculas e acentos: só as letras contam, e o
// que empata fica na ordem do arquivo.
TEST(Ordem, NomesNaOrdemAlfabeticaSemMaiusculasNemAcentos) {
  const std::vector<std::string> nomes = {
      "Ágata",     // 0
      "abacaxi",   // 1
      "ação",      // 2
      "Acao",      // 3: empata com "ação", que vem antes no arquivo
      "acaso",     // 4
      "Ações",     // 5
      "b",         // 6
      "É",         // 7
      "e",         // 8
      "e\u0301",   // 9: empata com "É" e "e"
      "CDB 2",     // 10
      "CDB 10",    // 11: "1" antes de "2"
      "CDB",       // 12: o mais curto antes
      "🚀",        // 13: depois das letras
      "zebra",     // 14
      "Çarro",     // 15: ç é c, e "carro" vem antes de "cdb"
      "",          // 16: o vazio antes de tudo
      // Os 8 primeiros bytes iguais: a chave empata, e decide o resto.
      "Tesouro Selic 2029",  // 17
      "tesouro IPCA 2035",   // 18: "ipca" antes de "selic"
      "Tesouro Selic 2027",  // 19
      "tesouro selic 2029",  // 20: empata inteiro com 17
  };
  std::string guardados;
  std::vector<ChaveDaOrdem> chaves;
  std::vector<uint64_t> onde;
  for (size_t i = 0; i < nomes.size(); ++i) {
    onde.push_back(guardar_nome_dobrado(dobrar(nomes[i]), 1000 + i, &guardados));
    chaves.push_back(ChaveDaOrdem{chave_do_nome(dobrar(nomes[i])), static_cast<uint32_t>(i)});
  }
  EXPECT_EQ(percorrer(chaves, &guardados, &onde),
            (std::vector<uint32_t>{16, 1, 2, 3, 4, 5, 0, 6, 15, 12, 11, 10, 7, 8, 9, 18, 19, 17, 20, 14, 13}));
  for (size_t i = 0; i < nomes.size(); ++i) EXPECT_EQ(ler_anexo_do_nome(guardados, onde[i]), 1000 + i);
}

TEST(Ordem, NumerosNasPontasDos64BitsEEmpatesEstaveis) {
  const std::vector<int64_t> valores = {0, INT64_MIN, INT64_MAX, -1, 1, 0, INT64_MAX, INT64_MIN + 1};
  std::vector<ChaveDaOrdem> crescente, decrescente;
  for (size_t i = 0; i < valores.size(); ++i) {
    crescente.push_back(ChaveDaOrdem{chave_crescente(valores[i]), static_cast<uint32_t>(i)});
    decrescente.push_back(ChaveDaOrdem{chave_decrescente(valores[i]), static_cast<uint32_t>(i)});
  }
  EXPECT_EQ(percorrer(crescente), (std::vector<uint32_t>{1, 7, 3, 0, 5, 4, 2, 6}));
  EXPECT_EQ(percorrer(decrescente), (std::vector<uint32_t>{2, 6, 4, 0, 5, 3, 7, 1}));
}

// Muitos pares vão em faixas ordenadas ao mesmo tempo e juntadas: a ordem é
// a mesma, e os empates ficam na ordem do arquivo entre faixas também.
TEST(Ordem, MuitosParesEmFaixasDaoAMesmaOrdem) {
  const uint32_t quantos = 200000;
  std::vector<ChaveDaOrdem> chaves;
  for (uint32_t i = 0; i < quantos; ++i) chaves.push_back(ChaveDaOrdem{chave_decrescente(i % 1000), i});
  std::vector<uint32_t> posicoes = percorrer(chaves);
  ASSERT_EQ(posicoes.size(), quantos);
  // O maior valor é 999, das posições 999, 1999, ...; cada valor com 200 posições.
  for (uint32_t k = 0; k < quantos; ++k) {
    uint32_t valor = 999 - k / 200, vez = k % 200;
    ASSERT_EQ(posicoes[k], vez * 1000 + valor) << k;
  }
}

// Muitos pares (mais de 65 536: a ordenação corre em faixas ao mesmo tempo),
// por cada caminho: a ordenação por raiz de um ou mais algarismos, os que já
// vêm em ordem e os que não cabem em 64 bits com a posição. A ordem esperada
// é a da ordenação estável da biblioteca padrão; as posições pulam, como as
// de uma busca.
TEST(Ordem, MuitosParesEmCadaCaminhoDaOrdenacao) {
  struct Caso {
    std::string descricao;
    uint64_t (*chave)(size_t i);
  };
  const Caso casos[] = {
      {"poucas chaves, muitos empates", [](size_t i) { return uint64_t{(i * 7919) % 300}; }},
      {"chaves de 40 bits", [](size_t i) { return (uint64_t{i} * 2654435761u) % (uint64_t{1} << 40); }},
      {"já em ordem, com empates", [](size_t i) { return uint64_t{i / 3}; }},
      {"as pontas dos 64 bits", [](size_t i) { return i % 5 == 0 ? UINT64_MAX - i % 7 : uint64_t{i % 11}; }},
  };
  for (const Caso& caso : casos) {
    std::vector<ChaveDaOrdem> chaves;
    for (size_t i = 0; i < 100000; ++i) chaves.push_back(ChaveDaOrdem{caso.chave(i), static_cast<uint32_t>(3 * i + 1)});
    std::vector<ChaveDaOrdem> esperados = chaves;
    std::stable_sort(esperados.begin(), esperados.end(),
                     [](const ChaveDaOrdem& a, const ChaveDaOrdem& b) { return a.chave < b.chave; });
    std::vector<uint32_t> posicoes;
    for (const ChaveDaOrdem& par : esperados) posicoes.push_back(par.posicao);
    EXPECT_EQ(percorrer(chaves), posicoes) << caso.descricao;
  }
}

// Muitos nomes (as faixas ordenadas ao mesmo tempo), de poucas sílabas: os 8
// primeiros bytes empatam muito, e o nome inteiro decide. A ordem esperada é
// a da ordenação estável dos nomes dobrados, byte a byte.
TEST(Ordem, MuitosNomesComOComecoIgual) {
  const std::vector<std::string> silabas = {"Ção", "ca", "tesouro ", "É", "cdb ", "x", "ação "};
  std::vector<std::string> dobrados;
  std::string guardados;
  std::vector<ChaveDaOrdem> chaves;
  std::vector<uint64_t> onde;
  for (size_t i = 0; i < 100000; ++i) {
    std::string nome;
    for (size_t j = 0, n = 1 + (i * 7) % 6; j < n; ++j) nome += silabas[(i * 31 + j * 17 + i / 7) % silabas.size()];
    dobrados.push_back(dobrar(nome));
    onde.push_back(guardar_nome_dobrado(dobrados.back(), 0, &guardados));
    chaves.push_back(ChaveDaOrdem{chave_do_nome(dobrados.back()), static_cast<uint32_t>(i)});
  }
  std::vector<uint32_t> esperadas(dobrados.size());
  for (uint32_t i = 0; i < esperadas.size(); ++i) esperadas[i] = i;
  std::stable_sort(esperadas.begin(), esperadas.end(),
                   [&](uint32_t a, uint32_t b) { return dobrados[a] < dobrados[b]; });
  EXPECT_EQ(percorrer(chaves, &guardados, &onde), esperadas);
}

}  // namespace
