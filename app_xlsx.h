// COFRALI: a lista numa pasta de trabalho do Excel (.xlsx).
//
// Uma planilha só: a linha de títulos em negrito (id, nome, valor),
// congelada no alto; o id e o valor como números, o valor no formato
// "R$ "#,##0; o nome sempre como texto, comece com o que começar (nunca uma
// fórmula); as colunas da largura do que há nelas; e uma última linha com o
// total, uma fórmula SUM. Uma planilha guarda um número como ponto
// flutuante, exato só até 2^53: um id ou um valor além disso vai como texto,
// com os algarismos exatos, e um aviso diz quais.
//
// A libxlsxwriter escreve a pasta de trabalho, e só sabe escrever num
// caminho: ela escreve num diretório temporário privado, e os bytes vão de
// lá para o destino pelo escritor do programa (app_escritor.h), com as
// conferências e a troca atômica de qualquer destino. Ela é carregada com
// dlopen só quando uma exportação a pede: a abertura do programa não paga
// pela carga dela e das bibliotecas de que ela depende (a libcrypto, entre
// elas). A metade do Windows (app_xlsx_windows.cpp) não a tem.
#pragma once

#include "app_escritor.h"

#include <cstddef>
#include <string>
#include <vector>

/// Escreve no destino aberto a pasta de trabalho com os investimentos do
/// arquivo de dados; quantos foram, em *quantos. O que o usuário deve saber
/// da pasta de trabalho, se ela ficar (um valor que foi como texto), vai para
/// *da_pasta; o que ele deve saber de qualquer jeito (o diretório temporário
/// que não pôde ser apagado), para *avisos. false, com o motivo em *erro, se
/// a biblioteca falta, a lista não cabe numa planilha (linhas demais, um nome
/// maior que uma célula guarda), ou a leitura ou a escrita falham; quem
/// chama descarta o destino.
bool escrever_xlsx(const std::string& arquivo, Destino* destino, size_t* quantos, std::vector<std::string>* da_pasta,
                   std::vector<std::string>* avisos, std::string* erro);
