// COFRALI: o CSV das planilhas, byte a byte: a linha que a exportação
// escreve e a leitura do que as planilhas gravam.
//
// O CSV exportado é o que uma planilha em português espera: colunas
// id;nome;valor separadas por ';' (a vírgula é a marca decimal dela), UTF-8
// com a marca de ordem de bytes (para os acentos abrirem certos), CR LF no
// fim de cada linha, aspas só onde o RFC 4180 pede. Um nome que a planilha
// rodaria como fórmula (começando com =, +, -, @, TAB ou CR) ganha um
// apóstrofo na frente, que a importação tira de novo.
//
// A importação lê o que as planilhas escrevem: ';', ',' ou TAB (decidido
// pela linha de títulos), com ou sem a marca de ordem de bytes, CR LF, LF ou
// só CR (as planilhas antigas do Mac), campos entre aspas; as colunas "nome"
// e "valor" em qualquer ordem, escritas com ou sem maiúsculas e acentos; os
// valores como uma planilha em português os mostra (app_valor_da_planilha.h). As
// duas passam pelo arquivo aos pedaços: a memória não cresce com o tamanho
// da lista.
#pragma once

#include "app_investimento.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

/// Acrescenta a *saida o começo de um CSV exportado: a marca de ordem de
/// bytes e a linha de títulos.
void comecar_csv(std::string* saida);

/// Acrescenta a *saida a linha de um investimento.
void acrescentar_linha_csv(std::string* saida, const Investimento& investimento);

/// Quem dá os bytes de um CSV, aos pedaços: quantos pôs em `destino`, 0 no
/// fim, -1 se a leitura falha, com o motivo em *falha.
using LerCsv = std::function<ptrdiff_t(char* destino, size_t espaco, std::string* falha)>;

/// Lê um CSV de planilha e entrega cada linha, na ordem, como um
/// investimento sem id (0). Devolve false, com *erro, se alguma linha não
/// serve: cada uma com a linha do arquivo (CR, LF e CR LF terminando uma
/// cada) e a coluna ("linha 3, coluna valor: ..."), as primeiras de uma vez:
/// um título que falta, uma linha com colunas a mais ou a menos, aspas fora
/// do lugar, um nome vazio, longo demais ou que não é UTF-8 (uma planilha
/// Latin-1), um valor que não é reais inteiros. `receber` pode já ter visto
/// linhas antes de uma ruim: quem grava só confirma se deu certo.
bool ler_csv(const LerCsv& ler, const std::function<void(const Investimento&)>& receber, std::string* erro);
