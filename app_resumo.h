// COFRALI: onde o dinheiro está: o resumo da lista em fatias e o total ao
// longo das versões guardadas.
//
// São os dados de --resumo, de --historico e do relatório em HTML, prontos
// para qualquer um deles escrever. Nenhum guarda a lista inteira: do resumo
// ficam só os maiores de cada grupo e as somas, e da história só a conta de
// cada versão (da nota dela, ou lida).
#pragma once

#include "app_investimento.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// Quantos investimentos cada grupo do resumo mostra um a um; os outros vão
/// juntos numa linha.
constexpr size_t MAIORES_NO_RESUMO = 15;

/// Um grupo do resumo: os de valor zero ou positivo (as fatias), ou os
/// negativos, que ficam à parte.
struct GrupoDoResumo {
  /// Até MAIORES_NO_RESUMO, do maior valor absoluto para o menor; no empate,
  /// na ordem do arquivo.
  std::vector<Investimento> maiores;
  size_t quantos = 0;             // todos os do grupo
  __int128 soma = 0;              // de todos os do grupo
  __int128 soma_dos_outros = 0;   // dos que não estão em `maiores`
};

struct Resumo {
  size_t quantos = 0;
  __int128 total = 0;
  /// As porcentagens das telas são da soma deste grupo.
  GrupoDoResumo fatias;
  GrupoDoResumo negativos;
};

/// Lê o arquivo de dados e o resume. Um arquivo que não existe é a lista
/// vazia. false com *erro (como o das telas) se ele não pode ser lido.
bool resumir_investimentos(const std::string& arquivo, Resumo* resumo, std::string* erro);

/// Um ponto do total ao longo do tempo: uma versão guardada, ou a lista de
/// agora.
struct PontoDaHistoria {
  std::optional<uint64_t> versao;  // o número dela em --versoes; sem valor: a lista de agora
  int64_t segundos = 0;            // quando aquela lista foi gravada (segundos desde 1970)
  bool contado = false;            // false: a versão não é uma lista que se leia
  size_t investimentos = 0;
  __int128 total = 0;
};

/// Os pontos, da versão mais velha para a mais nova, e por último a lista de
/// agora. Sem versões, só ela. false com *erro se o arquivo ou o diretório
/// das versões não pode ser lido.
bool ler_historia_dos_totais(const std::string& arquivo, std::vector<PontoDaHistoria>* pontos, std::string* erro);

/// O mesmo, para quem já resumiu o arquivo (o relatório): a conta da lista
/// de agora vem de `resumo`, sem ler o arquivo uma segunda vez.
bool ler_historia_depois_do_resumo(const std::string& arquivo, const Resumo& resumo,
                                   std::vector<PontoDaHistoria>* pontos, std::string* erro);
