// COFRALI: o relatório em HTML, onde o dinheiro está numa página só.
//
// A página é um arquivo só, HTML5 com o CSS e os gráficos (SVG) dentro dele:
// nenhum script, nenhuma fonte, imagem ou arquivo de fora. Ela abre sem rede
// e imprime em A4. Tem a data da lista, o total, as fatias (as mesmas do
// resumo, app_resumo.h) num gráfico de barras e numa tabela, os negativos à
// parte e o total ao longo das versões guardadas.
//
// A página depende só dos dados e da data que recebe: a mesma lista, com a
// mesma data de modificação e o mesmo fuso, dá a mesma página byte a byte,
// no Linux e no Windows (nenhuma conta em ponto flutuante, nenhum relógio).
#pragma once

#include "app_resumo.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// O texto pronto para ir entre as marcas do HTML ou num atributo entre
/// aspas: &, <, >, " e ' viram referências, e o que não é imprimível (ou não
/// é UTF-8 válido) vira o mesmo escape que a listagem mostra (\x01, \xff),
/// como texto. Um nome nunca vira uma marca da página.
std::string escapar_html(std::string_view texto);

/// A página inteira do resumo, dos pontos da história (do mais velho para o
/// mais novo, o último é a lista de agora) e da data da lista (`segundos`
/// desde 1970, escrita na hora local).
std::string montar_relatorio(const Resumo& resumo, const std::vector<PontoDaHistoria>& pontos, int64_t segundos);

/// Escreve o relatório do arquivo de dados em `destino` ("-" é a saída
/// padrão), como a exportação o faz (app_escritor.h): um arquivo comum por um
/// temporário levado ao disco que toma o lugar do que houver lá; nunca o
/// arquivo de dados nem o diretório das versões. false, com *erro (com o
/// destino citado), se algo falha; senão quantos investimentos o relatório
/// tem em *quantos.
bool escrever_relatorio(const std::string& arquivo, const std::string& destino, size_t* quantos, std::string* erro);
