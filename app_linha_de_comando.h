// COFRALI: a linha de comando, com a ajuda.
//
// As opções se leem como as de um comando do GNU (--help, --version, "--"
// no fim das opções, "--opcao=valor"), e cada uma é atendida sem abrir o
// menu: a ajuda, a versão, as versões guardadas da lista (listar, desfazer,
// restaurar) e a planilha (exportar, importar); --arquivo escolhe o arquivo
// de dados de todas elas e do menu.
#pragma once

#include <optional>
#include <string>

/// Atende a linha de comando sobre o arquivo de dados, que chega em
/// *arquivo com o caminho de sempre e sai com o de --arquivo, se ela o deu
/// (o menu usa o mesmo). Devolve o código de saída quando o programa termina
/// nela (2 para um argumento que não serve; a ajuda ganha da versão, que
/// ganha do resto), ou nullopt quando não há nada a atender e o menu deve
/// abrir.
std::optional<int> atender_argumentos(int argc, char** argv, std::string* arquivo);
