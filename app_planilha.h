// COFRALI: a lista numa planilha e de volta: exportar para um CSV e
// importar de um, pela linha de comando. A forma do CSV é de app_csv.h.
#pragma once

#include <cstddef>
#include <string>

/// Se o destino de uma exportação é a saída padrão: "-", ou um caminho que
/// nomeia o descritor dela (/dev/stdout). Ali só vai o CSV.
bool eh_a_saida_padrao(const std::string& destino);

/// Exporta o arquivo de dados `arquivo` para `destino` ("-" é a saída
/// padrão). O destino é escrito pelo escritor do programa (app_escritor.h):
/// um arquivo comum por um temporário no diretório dele, levado ao disco,
/// que toma o lugar do que houver lá; um pipe, um terminal ou um dispositivo
/// no lugar; /dev/stderr e /dev/fd/N no próprio descritor. Nunca o arquivo
/// de dados nem o diretório das versões dele. Devolve false, com *erro e o destino como
/// estava, se algo falha; senão quantos investimentos foram em *quantos.
bool exportar_investimentos(const std::string& arquivo, const std::string& destino, size_t* quantos,
                            std::string* erro);

/// Acrescenta ao fim da lista do arquivo de dados cada linha do CSV de
/// planilha `origem` (app_csv.h), com ids novos a partir do maior, numa
/// gravação só: todas as linhas ou nenhuma. Diz na saída padrão quantas
/// foram e o total de agora; false, com *erro, se nada foi importado.
bool importar_investimentos(const std::string& arquivo, const std::string& origem, std::string* erro);
