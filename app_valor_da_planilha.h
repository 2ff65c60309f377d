// COFRALI: o valor de uma célula de planilha em português.
//
// Uma planilha pt-BR grava um valor como ele aparece na célula: 2000,
// 2.000 (o ponto separa os milhares), R$ 2.000,00 (a vírgula, os centavos),
// -R$ 300 ou (R$ 300) para um negativo. A importação aceita todas essas
// formas quando o valor é de reais inteiros. O prompt do menu tem as regras
// dele (app_texto.h), mais estritas: ali quem digita é uma pessoa, e uma
// dica basta.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Lê a célula da coluna valor de um CSV de planilha: reais inteiros em
/// qualquer das formas que uma planilha pt-BR escreve (2000, 2.000,
/// R$ 2.000, R$ 2.000,00, 2000,00, -R$ 300, R$ -300, (R$ 300)) ou no que o
/// prompt aceita (1_500), com espaços (o inseparável também) em volta.
/// Devolve false, com o motivo em *motivo ("'1500,50' tem centavos..."),
/// para uma célula vazia, com centavos, ambígua (1,500: em pt-BR, um e
/// meio), em notação científica, com os separadores fora do lugar, fora dos
/// 64 bits, ou que não é um valor.
bool converter_valor_da_planilha(std::string_view celula, int64_t* valor, std::string* motivo);
