// COFRALI: o leitor rápido da forma escrita.
//
// Quase todo arquivo de dados foi gravado por este programa, byte a byte na
// forma canônica (app_json_escrita.h). Este leitor entende só essa forma e
// por isso anda várias vezes mais rápido que o geral
// (app_json_leitor_geral.h), sem o índice que aquele monta do texto inteiro
// (dezenas de megabytes num arquivo grande). Ao menor desvio (um espaço a
// mais, um membro extra, um escape escrito de outro jeito) ele desiste, e o
// leitor geral lê o arquivo, aceitando-o ou explicando o erro (ler_registros,
// app_json.h). Como ele só aceita o que o escritor produz, o texto de cada
// registro lido já é o que a gravação escreveria, e segue junto para quem
// visita.
//
//   LerPedaco, LeituraCanonica   quem dá o texto aos pedaços; o que saiu
//   percorrer_forma_canonica     um texto inteiro, aos pedaços
//   Divisa, achar_divisa         onde um texto pode ser cortado
//   percorrer_pedaco_canonico    um dos pedaços cortados numa divisa
//   decodificar_registro_gravado  um registro entregue sem o nome, com ele
//
// Os núcleos que olham muitos bytes de uma vez (SWAR, SSE2, AVX2) estão em
// app_json_simd.h. Nada aqui toca o disco.
#pragma once

#include "app_json_leitor_geral.h"  // VisitarGravado, o mesmo dos dois leitores

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

/// Quem fornece um texto aos pedaços: escreve até `espaco` bytes em `destino`
/// e diz quantos escreveu; 0 no fim do texto, -1 se falhar (o motivo, quem lê
/// um arquivo o diz em ArquivoParaLer::explicar_falha).
using LerPedaco = std::function<ptrdiff_t(char* destino, size_t espaco)>;

enum class LeituraCanonica { aceita, desvio, falha };

/// Lê, aos pedaços, um texto na forma escrita e entrega cada investimento a
/// `visitar`, com a memória do maior registro. Devolve `desvio` ao primeiro
/// byte que se desvia dela (mesmo num JSON válido) e `falha` se `ler` falhar,
/// com o número de investimentos já entregues em *entregues. Só os `nomes`
/// primeiros chegam com o nome; os outros chegam com o nome vazio: o leitor
/// confere cada um, como sempre, mas não o decodifica (quem só soma, conta
/// ou copia o texto gravado não precisa dele).
LeituraCanonica percorrer_forma_canonica(const LerPedaco& ler, const VisitarGravado& visitar, size_t* entregues,
                                         size_t nomes = SIZE_MAX);

/// Uma divisa entre dois registros da forma escrita: onde o anterior termina
/// (logo depois do '}') e onde o seguinte começa (o '{').
struct Divisa {
  size_t fim_do_anterior;
  size_t comeco_do_seguinte;
};

/// A primeira divisa inteira de um trecho da forma escrita, que pode começar
/// no meio de um registro; false se não há nenhuma. Na forma escrita ela não
/// aparece dentro de um nome: o arquivo pode ser cortado ali em pedaços que
/// se leem cada um por si.
bool achar_divisa(std::string_view trecho, Divisa* divisa);

/// Como percorrer_forma_canonica, um pedaço da forma escrita cortado em
/// divisas: sem o '[' quando não é o primeiro, sem o ']' quando não é o
/// último.
LeituraCanonica percorrer_pedaco_canonico(const LerPedaco& ler, bool primeiro, bool ultimo,
                                          const VisitarGravado& visitar, size_t* entregues, size_t nomes = SIZE_MAX);

/// O investimento, com o nome, do texto gravado de um registro que o leitor
/// entregou (o `como_gravado` de quem visita): quem lê sem os nomes
/// decodifica só os que vai mostrar. `rascunho` é só espaço de trabalho.
/// false se o texto não é um registro da forma escrita.
bool decodificar_registro_gravado(std::string_view como_gravado, Investimento* investimento, std::string* rascunho);
