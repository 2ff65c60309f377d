// COFRALI: a forma escrita do arquivo de dados e as duas leituras dela.
//
// A forma escrita, byte a byte, é a única que o programa grava: uma lista
// JSON numa linha só, sem fim de linha, com os registros separados por ", "
// e cada um como {"id": 1, "nome": "celular", "valor": 1500}, seguido dos
// membros a mais que um arquivo editado à mão trouxer. A lista vazia é "[]".
// Números em decimal simples; nos textos, \" \\ \b \f \n \r \t e \uhhhh
// minúsculo para todo o resto que não é ASCII imprimível (par substituto
// acima de U+FFFF). O arquivo é sempre ASCII imprimível.
//
// Duas leituras: a geral aceita qualquer JSON (espaços, outra ordem, outros
// escapes) e explica o que não é uma lista de investimentos; a rápida só
// entende a forma escrita, anda aos pedaços e desiste ao primeiro desvio.
// O escritor e o leitor rápido usam os mesmos pedaços de texto, definidos
// num lugar só (app_json.cpp). Nada aqui toca o disco.
#pragma once

#include "app_investimento.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Escrita

/// Acrescenta o começo de uma lista.
void abrir_lista(std::string* saida);

/// Acrescenta um registro na forma escrita, precedido de ", " se não é o
/// primeiro da lista.
void acrescentar_investimento_json(std::string* saida, const Investimento& investimento, bool primeiro);

/// Acrescenta um registro que já está na forma escrita (como o leitor rápido
/// o entrega), precedido de ", " se não é o primeiro.
void acrescentar_registro_gravado(std::string* saida, std::string_view como_gravado, bool primeiro);

/// Acrescenta o fim de uma lista.
void fechar_lista(std::string* saida);

/// A forma escrita da lista inteira.
std::string codificar_investimentos(const std::vector<Investimento>& investimentos);

// ---------------------------------------------------------------------------
// Leitura

/// Quem recebe os investimentos de um dos leitores, com o texto de cada um
/// como está no arquivo quando ele já está na forma escrita (vazio se não).
/// O objeto é reaproveitado de um para o outro: copie o que quiser guardar.
using VisitarGravado = std::function<void(const Investimento& investimento, std::string_view como_gravado)>;

/// Interpreta um texto inteiro com o leitor geral e entrega cada investimento
/// a `visitar`. Devolve false e explica em *erro (com elemento, membro ou
/// linha e coluna) quando o texto não é uma lista de investimentos. O texto
/// precisa de SIMDJSON_PADDING bytes de folga depois do fim, dentro de
/// `capacidade`.
bool decodificar_com_folga(const char* texto, size_t tamanho, size_t capacidade, const VisitarGravado& visitar,
                           std::string* erro);

/// O mesmo, para um texto qualquer (copiado com a folga).
bool decodificar_investimentos(std::string_view conteudo, std::vector<Investimento>* investimentos,
                               std::string* erro);

/// Confere o começo de um texto, a partir do primeiro byte que não é espaço
/// (vazio: o texto só tem espaços). Devolve true se ele começa uma lista;
/// senão false, com o que ele é em *erro, como o leitor geral diria.
bool descrever_comeco_que_nao_e_lista(std::string_view comeco, std::string* erro);

/// Quem fornece um texto aos pedaços: escreve até `espaco` bytes em `destino`
/// e diz quantos escreveu; 0 no fim do texto, -1 (com errno) se falhar.
using LerPedaco = std::function<ptrdiff_t(char* destino, size_t espaco)>;

enum class LeituraCanonica { aceita, desvio, falha };

/// Lê, aos pedaços, um texto na forma escrita e entrega cada investimento a
/// `visitar`, com a memória do maior registro. Devolve `desvio` ao primeiro
/// byte que se desvia dela (mesmo num JSON válido) e `falha` se `ler` falhar,
/// com o número de investimentos já entregues em *entregues.
LeituraCanonica percorrer_forma_canonica(const LerPedaco& ler, const VisitarGravado& visitar, size_t* entregues);
