// COFRALI: a tabela de texto simples das listagens.
//
// Títulos, uma linha de traços sob cada título e uma linha por registro;
// colunas numéricas alinhadas à direita, duas colunas de espaço entre elas.
// Cada coluna tem a largura da sua célula mais larga, e pelo menos a do
// título mais dois. A tabela é medida antes de ser escrita, linha a linha:
// uma lista de um milhão de registros é medida numa passada pelo arquivo e
// escrita na seguinte, sem existir inteira em memória.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct Tabela {
  std::vector<std::string> titulos;
  std::vector<bool> numerica;
  std::vector<size_t> larguras;
};

/// Uma célula pronta para a tabela (já escapada), com a largura dela no terminal.
struct Celula {
  std::string_view texto;
  size_t largura;
};

/// Uma tabela ainda sem linhas, com a largura dos títulos.
Tabela comecar_tabela(std::vector<std::string> titulos, std::vector<bool> numerica);
/// Alarga as colunas para caber uma linha.
void medir_linha(Tabela* tabela, std::span<const Celula> celulas);
/// Acrescenta a *saida os títulos e os traços, cada linha terminada por '\n'.
void escrever_cabecalho(const Tabela& tabela, std::string* saida);
/// As duas linhas do cabeçalho, para uma tabela de colunas enormes (a de um
/// nome de megabytes): os espaços e os traços vão para *saida aos pedaços de
/// até 64 KiB, com `entregar` (que pode esvaziar *saida) depois de cada um.
void escrever_titulos(const Tabela& tabela, std::string* saida, const std::function<void()>& entregar);
void escrever_tracos(const Tabela& tabela, std::string* saida, const std::function<void()>& entregar);
/// Acrescenta a *saida uma linha da tabela, terminada por '\n'.
void escrever_linha(const Tabela& tabela, std::span<const Celula> celulas, std::string* saida);

/// Uma linha escrita célula a célula, para uma tabela de colunas enormes (a
/// de um nome de megabytes de um arquivo editado à mão), em que nem a linha
/// nem o texto da célula larga existem inteiros: comecar_celula acrescenta o
/// que vem antes do texto (o espaço entre as colunas e, numa coluna numérica,
/// o alinhamento), quem chama acrescenta o texto, com `largura` colunas, e
/// terminar_celula o que vem depois (o alinhamento de uma coluna de texto e,
/// depois da última, o fim da linha). Os espaços vão aos pedaços, como os do
/// cabeçalho. Numa coluna de texto, comecar_celula não precisa da largura.
void comecar_celula(const Tabela& tabela, size_t coluna, size_t largura, std::string* saida,
                    const std::function<void()>& entregar);
void terminar_celula(const Tabela& tabela, size_t coluna, size_t largura, std::string* saida,
                     const std::function<void()>& entregar);
