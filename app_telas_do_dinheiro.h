// COFRALI: as telas de onde o dinheiro está, da linha de comando: o resumo
// em fatias (--resumo) e o total ao longo das versões (--historico).
//
// As duas escrevem o dinheiro como se escreve no Brasil ("R$ 1.500"), cabem
// na largura do terminal (a janela, se a saída padrão é um; senão COLUMNS;
// senão 80) e desenham barras com os blocos de oitavos, verdes como as cores
// do menu (vermelhas para o que é negativo), sem cor com NO_COLOR. Se o
// arquivo não pode ser lido, devolvem false com *erro, sem ter escrito nada.
#pragma once

#include <cstddef>
#include <string>

/// A largura em que as telas cabem: a janela do terminal da saída padrão,
/// senão COLUMNS (um número positivo), senão 80.
size_t decidir_largura_da_tela();

/// A barra de `valor` (0 a `maior`, maior > 0) numa escala em que `maior`
/// ocupa `colunas` colunas: blocos inteiros e, no fim, um de oitavos
/// (▏▎▍▌▋▊▉), arredondada para o oitavo mais perto; sem cor.
std::string desenhar_barra(unsigned __int128 valor, unsigned __int128 maior, size_t colunas);

/// --resumo: o número de investimentos e o total; os 15 maiores, cada um
/// com o valor, a porcentagem e a barra, e os outros numa linha; e os
/// negativos à parte, com a soma deles.
bool mostrar_resumo(const std::string& arquivo, std::string* erro);

/// --historico: o total e o número de investimentos de cada versão, da mais
/// velha para a lista de agora, e a diferença do total desde a mais velha.
bool mostrar_historico(const std::string& arquivo, std::string* erro);
