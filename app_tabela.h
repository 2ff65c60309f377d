// COFRALI: a tabela de texto simples das listagens.
//
// Títulos, uma linha de traços sob cada título e uma linha por registro;
// colunas numéricas alinhadas à direita, duas colunas de espaço entre elas.
// Cada coluna tem a largura da sua célula mais larga, e pelo menos a do
// título mais dois. A tabela é medida antes de ser escrita, linha a linha:
// uma lista de um milhão de registros é medida numa passada pelo arquivo e
// escrita na seguinte, sem existir inteira em memória.
//
// O cabeçalho se lê de cima para baixo: a tabela de qualquer listagem, os
// números como as telas os escrevem e, por último, a tabela dos
// investimentos, com a linha que a listagem escreve um milhão de vezes.
#pragma once

#include "app_investimento.h"

#include <cstddef>
#include <cstdint>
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

// ---------------------------------------------------------------------------
// Os números

/// O número em decimal, com o sinal: as somas dos valores, que em 128 bits
/// não dão a volta.
std::string formatar_inteiro_128(__int128 numero);

/// Dinheiro como se escreve no Brasil, para as telas da linha de comando
/// (as do menu ficam com o número simples): "R$ 1.500", "-R$ 300", "R$ 0".
std::string formatar_reais(__int128 reais);

/// A parte do todo (todo > 0) em porcentagem, com uma casa e vírgula,
/// arredondada para o mais perto (a metade para longe do zero): "12,5%",
/// "0,0%", "-3,1%", "100,0%".
std::string formatar_porcentagem(__int128 parte, __int128 todo);

/// Quantos caracteres o número tem em decimal, com o sinal.
size_t contar_caracteres(int64_t numero);

/// Escreve os `caracteres` do número (como contar_caracteres os conta) logo
/// antes de `fim`, sem nada depois dele.
void escrever_numero_antes_de(char* fim, int64_t numero, size_t caracteres);

// ---------------------------------------------------------------------------
// A tabela dos investimentos: id, nome e valor

/// A tabela ainda sem linhas, com as colunas de id e valor à direita.
Tabela comecar_tabela_de_investimentos();

/// Alarga as colunas para caber o investimento, com o nome como a tabela o
/// escreve. `rascunho` é só espaço de trabalho.
void medir_investimento(Tabela* tabela, const Investimento& investimento, std::string* rascunho);

/// Acrescenta a *saida a linha do investimento, como escrever_linha a
/// escreveria com as três células, mas com os números escritos direto no
/// lugar deles e uma cópia só, a do nome. O nome escapado, quando preciso, vai
/// para *rascunho.
void escrever_linha_de_investimento(const Tabela& tabela, const Investimento& investimento, std::string* rascunho,
                                    std::string* saida);

/// A mesma linha, escrita célula a célula e entregue aos pedaços, para a
/// coluna de um nome enorme (só um arquivo editado à mão o tem): o nome vai
/// escapado direto para *saida, sem existir uma segunda vez, e nenhum pedaço
/// tem os megabytes de espaços do alinhamento de uma vez.
void escrever_linha_de_investimento_aos_pedacos(const Tabela& tabela, const Investimento& investimento,
                                                std::string* saida, const std::function<void()>& entregar);
