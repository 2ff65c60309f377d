// COFRALI: o leitor geral da forma escrita, sobre a simdjson.
//
// Aceita qualquer JSON (espaços, outra ordem, outros escapes) e explica,
// com o elemento, o membro ou a linha e a coluna, o que não é uma lista de
// investimentos. Os membros a mais saem reescritos na forma escrita
// (app_json_escrita.h). Ele monta um índice do texto inteiro na memória: o
// programa o chama só quando o leitor rápido (app_json_leitor_rapido.h)
// desiste, ou para um texto que já está todo na memória.
//
//   VisitarGravado              quem recebe os investimentos dos dois leitores
//   decodificar_investimentos   um texto inteiro numa lista
//   decodificar_com_folga       um texto com a folga da simdjson, para
//                               ler_registros (app_json.cpp)
//   descrever_comeco_que_nao_e_lista
//                               o que um arquivo é, pelo começo, quando não
//                               é uma lista, como este leitor o diria
//
// Nada aqui toca o disco.
#pragma once

#include "app_investimento.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// Quem recebe os investimentos de um dos leitores, com o texto de cada um
/// como está no arquivo quando ele já está na forma escrita (vazio se não).
/// O objeto é reaproveitado de um para o outro: quem quer guardar um o copia
/// ou o leva (std::move), e o leitor não o usa mais depois.
using VisitarGravado = std::function<void(Investimento& investimento, std::string_view como_gravado)>;

/// Lê um texto inteiro com o leitor geral e guarda os investimentos em
/// *investimentos. Devolve false e explica em *erro (com elemento, membro ou
/// linha e coluna) quando o texto não é uma lista de investimentos.
bool decodificar_investimentos(std::string_view conteudo, std::vector<Investimento>* investimentos,
                               std::string* erro);

/// Como decodificar_investimentos, com cada investimento entregue a
/// `visitar`, sem cópia do texto: ele precisa de SIMDJSON_PADDING bytes de
/// folga depois do fim, dentro de `capacidade`.
bool decodificar_com_folga(const char* texto, size_t tamanho, size_t capacidade, const VisitarGravado& visitar,
                           std::string* erro);

/// Confere o começo de um texto, a partir do primeiro byte que não é espaço
/// (vazio: o texto só tem espaços). Devolve true se ele começa uma lista;
/// senão false, com o que ele é em *erro, como o leitor geral diria.
bool descrever_comeco_que_nao_e_lista(std::string_view comeco, std::string* erro);
