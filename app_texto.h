// COFRALI: o texto do programa.
//
// Todo texto é UTF-8. Estas funções não confiam nisso: um byte inválido vira
// um escape \xhh em vez de seguir para o terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------
// UTF-8

/// Decodifica o caractere UTF-8 em texto[*pos] e avança *pos. Um byte que não
/// começa um caractere válido devolve -1 e avança um byte só.
int32_t decodificar_caractere(std::string_view texto, size_t* pos);

/// A posição do primeiro byte que não faz parte de um caractere UTF-8 válido,
/// ou o tamanho do texto se não há nenhum.
size_t achar_utf8_invalido(std::string_view texto);

bool eh_utf8_valido(std::string_view texto);

// ---------------------------------------------------------------------------
// Escapes e largura

/// Acrescenta `digitos` algarismos hexadecimais minúsculos do número.
void acrescentar_hexadecimal(std::string* saida, uint32_t numero, int digitos);

/// O texto entre aspas, com escapes para tudo o que não é imprimível: aspas
/// simples, ou duplas quando evitam escapar um apóstrofo.
std::string citar_texto(std::string_view texto);

/// O mesmo, acrescentado a *saida.
void acrescentar_citado(std::string* saida, std::string_view texto);

/// O texto com escapes só para o que não é imprimível, para uma célula de
/// tabela: nada nele consegue mover o cursor ou mudar as cores do terminal.
std::string escapar_nao_imprimiveis(std::string_view texto);

/// Um caminho numa mensagem, entre apóstrofos e com os mesmos escapes: o
/// alvo de um link ou um nome dado na linha de comando pode trazer bytes que
/// limpariam a tela ou mudariam o título do terminal.
std::string citar_caminho(std::string_view caminho);

/// Acrescenta a *saida o texto com escapes para o que não é imprimível; com
/// `aspas` (' ou "), a barra invertida e a própria aspa também ganham escape
/// (as aspas em volta ficam por conta de quem chama). Devolve a largura no
/// terminal do que acrescentou.
size_t acrescentar_escapado(std::string* saida, std::string_view texto, char aspas);

/// Onde termina o primeiro pedaço de um texto grande dividido em pedaços de
/// `pedaco` bytes: ali, ou logo depois se ali cai no meio de um caractere;
/// um caractere de vários bytes nunca fica dividido entre dois pedaços.
size_t achar_fim_do_pedaco(std::string_view texto, size_t pedaco);

/// O mesmo, para um texto de megabytes: escapado aos pedaços de cerca de
/// 64 KiB, cortados sempre entre dois caracteres, com `entregar` chamado
/// depois de cada um (ele pode esvaziar *saida). O texto que sai, somados os
/// pedaços, é o mesmo, e a largura também.
size_t acrescentar_escapado_aos_pedacos(std::string* saida, std::string_view texto, char aspas,
                                         const std::function<void()>& entregar);

/// A largura do texto num terminal (acentos contam 1, marcas combinantes 0,
/// ideogramas e emojis 2).
size_t medir_largura(std::string_view texto);

/// O texto (já sem nada que não seja imprimível) cortado para caber em
/// `largura` colunas: inteiro se cabe; senão, os caracteres que cabem com um
/// "…" no fim, que ocupa a última coluna. Um caractere largo nunca fica pela
/// metade, e as marcas combinantes ficam com a letra delas.
std::string cortar_na_largura(std::string_view texto, size_t largura);

/// O nome como a tabela o escreve (os não imprimíveis escapados), com a
/// largura dele no terminal em *largura: o próprio nome, sem cópia, quando
/// nada nele muda (quase sempre); senão, o escapado, escrito em *rascunho.
std::string_view escapar_nome_se_preciso(std::string_view nome, std::string* rascunho, size_t* largura);

/// A largura no terminal que o nome terá na tabela, já escapado; quando ele
/// é todo de caracteres comuns (quase sempre), medida sem escrevê-lo.
/// `rascunho` é só espaço de trabalho.
size_t medir_nome_escapado(std::string_view nome, std::string* rascunho);

/// "1 investimento", "3 investimentos": como as confirmações contam.
std::string contar_investimentos(size_t quantos);

/// Texto digitado para dentro de uma mensagem: citado e, se for enorme,
/// cortado, para que uma linha de megabytes não inunde o terminal.
std::string resumir_digitado(std::string_view texto);

// ---------------------------------------------------------------------------
// Números digitados

enum class Conversao { ok, nao_e_inteiro, fora_do_intervalo };

/// O que se diz de um número que não cabe em 64 bits ("'x' está ...").
inline constexpr std::string_view FORA_DO_INTERVALO =
    "fora do intervalo aceito, de -9223372036854775808 a 9223372036854775807";

/// O texto sem os espaços (ASCII ou separadores Unicode, como o espaço
/// inseparável) das duas pontas.
std::string_view aparar_espacos(std::string_view texto);

/// Converte o texto digitado num número inteiro de 64 bits: espaços em volta,
/// sinal opcional, algarismos com no máximo um '_' entre dois deles.
Conversao converter_inteiro(std::string_view texto, int64_t* valor);

/// Como converter_inteiro; se o texto não serve, devolve false e explica em
/// *erro o que foi digitado e o que se esperava.
bool converter_digitado(std::string_view texto, int64_t* valor, std::string* erro);
