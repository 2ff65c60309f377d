// COFRALI: a forma escrita do arquivo de dados e as duas leituras dela, e
// ler_registros, que escolhe entre elas.
//
// Este cabeçalho traz todos os outros; cada preocupação tem o seu par:
//
//   app_json_escrita.h        a forma escrita, byte a byte, e o seu escritor
//                             (ListaEscrita, abrir_lista,
//                             acrescentar_investimento_json, fechar_lista,
//                             codificar_investimentos)
//   app_json_leitor_geral.h   o leitor geral, sobre a simdjson: qualquer JSON,
//                             e a explicação do que não serve
//                             (decodificar_investimentos, VisitarGravado)
//   app_json_leitor_rapido.h  o leitor rápido, que só entende a forma escrita
//                             e desiste ao primeiro desvio
//                             (percorrer_forma_canonica, achar_divisa,
//                             percorrer_pedaco_canonico)
//   app_json.h (aqui)         o arquivo aberto (ArquivoParaLer) e
//                             ler_registros: primeiro o rápido, e o geral se
//                             ele desiste
//
// Por dentro, sem que o resto do programa os inclua: app_json_forma.h, os
// pedaços de texto que o escritor e os leitores usam, definidos num lugar só,
// e app_json_simd.h, os núcleos SWAR, SSE2 e AVX2 do leitor rápido. Nada
// aqui toca o disco.
#pragma once

#include "app_json_escrita.h"
#include "app_json_leitor_geral.h"
#include "app_json_leitor_rapido.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

/// Um arquivo aberto, como a leitura o pede. Quem falha devolve -1 (ler,
/// ler_no_deslocamento, medir), false (voltar_ao_comeco) ou nullptr
/// (obter_memoria), e o motivo sai logo depois em explicar_falha.
struct ArquivoParaLer {
  LerPedaco ler;
  std::function<ptrdiff_t(char* destino, size_t espaco, int64_t deslocamento)> ler_no_deslocamento;
  std::function<bool()> voltar_ao_comeco;
  std::function<int64_t()> medir;                 // o tamanho de agora
  std::function<char*(size_t)> obter_memoria;     // ao menos tantos bytes, reaproveitados
  std::function<std::string()> explicar_falha;
};

/// Entrega a `visitar` cada investimento do arquivo, do começo: primeiro pelo
/// leitor rápido, aos pedaços; se ele desiste, o geral lê o arquivo inteiro e
/// não entrega de novo os que já saíram. Devolve false, explicado em *erro,
/// se o arquivo não é uma lista de investimentos ou não pôde ser lido.
bool ler_registros(const ArquivoParaLer& arquivo, const VisitarGravado& visitar, std::string* erro);
