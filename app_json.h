// COFRALI: a forma escrita do arquivo de dados e as duas leituras dela.
//
// A forma escrita e o seu escritor estão em app_json_escrita.h, e o leitor
// geral em app_json_leitor_geral.h; este cabeçalho inclui os dois. Duas
// leituras: a geral aceita qualquer JSON (espaços, outra ordem, outros
// escapes) e explica o que não é uma lista de investimentos; a rápida só
// entende a forma escrita, anda aos pedaços e desiste ao primeiro desvio. O
// escritor e o leitor rápido usam os mesmos pedaços de texto, definidos num
// lugar só (app_json_forma.h). Nada aqui toca o disco.
#pragma once

#include "app_investimento.h"
#include "app_json_escrita.h"
#include "app_json_leitor_geral.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Leitura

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

/// Liga ou desliga, no leitor rápido, as instruções largas (AVX2) que ele
/// escolhe sozinho quando a CPU as tem: para os testes passarem pelos dois
/// caminhos. Devolve false se pediu ligar e a CPU não as tem (fica o outro).
bool usar_instrucoes_largas(bool usar);

/// Um arquivo aberto, como a leitura o pede. Quem falha devolve -1 (ler,
/// ler_no_deslocamento, medir), false (voltar_ao_comeco) ou nullptr
/// (obter_memoria), e o motivo sai logo depois em explicar_falha.
struct ArquivoParaLer {
  LerPedaco ler;
  std::function<ptrdiff_t(char* destino, size_t espaco, int64_t deslocamento)> ler_no_deslocamento;
  std::function<bool()> voltar_ao_comeco;
  std::function<int64_t()> medir;                 // o tamanho de agora
  std::function<char*(size_t)> obter_memoria;     // ao menos tantos bytes, reaproveitados
  std::function<std::string()> explicar_falha;
};

/// Entrega a `visitar` cada investimento do arquivo, do começo: primeiro pelo
/// leitor rápido, aos pedaços; se ele desiste, o geral lê o arquivo inteiro e
/// não entrega de novo os que já saíram. Devolve false, explicado em *erro,
/// se o arquivo não é uma lista de investimentos ou não pôde ser lido.
bool ler_registros(const ArquivoParaLer& arquivo, const VisitarGravado& visitar, std::string* erro);
