// COFRALI: a busca pelo nome e a ordem das listagens da linha de comando.
//
// A busca e a ordem dos nomes comparam o nome dobrado: sem maiúsculas, sem
// acentos (a marca sai da letra, decomposta ou não: "é" e "e\u0301" são "e"),
// com as formas de compatibilidade desfeitas ("ﬁ" é "fi") e sem os
// caracteres que não se veem (o hífen suave, o ZWJ). A ordem dos nomes é a do
// dicionário com essa regra e nada mais: "abacaxi" vem antes de "Ágata" (b
// antes de g), "é" e "E" empatam, e no empate fica a ordem do arquivo; fora
// das letras, a ordem dos caracteres no Unicode (o espaço antes dos
// algarismos, e eles antes das letras). Um byte que não é UTF-8 fica como
// está.
//
// A ordenação nunca guarda os registros: só pares (chave, posição do
// registro no arquivo), que a tela usa para escrever as linhas na ordem.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

/// Acrescenta a *dobrado o texto dobrado (sem maiúsculas, acentos e
/// caracteres invisíveis, como a busca e a ordem dos nomes os comparam).
void dobrar_texto(std::string_view texto, std::string* dobrado);

/// Se o nome, dobrado em *rascunho, contém `procurado` (já dobrado).
bool nome_contem(std::string_view nome, std::string_view procurado, std::string* rascunho);

enum class Ordem { arquivo, valor, nome, id };

/// A ordem pelo nome que se dá a --ordem ("valor", "nome" ou "id"), ou
/// nullopt se não é nenhum deles.
std::optional<Ordem> ler_ordem(std::string_view nome);

/// Um registro a ordenar: a chave dele e a posição no arquivo (0, 1, ...),
/// sem mais nada, para que um milhão deles caiba em 12 MB.
struct [[gnu::packed]] ChaveDaOrdem {
  uint64_t chave;
  uint32_t posicao;
};

/// A chave de um número na ordem crescente (o id) e na decrescente (o
/// valor: o maior primeiro), como inteiro sem sinal: ordenar as chaves
/// ordena os números.
uint64_t chave_crescente(int64_t numero);
uint64_t chave_decrescente(int64_t numero);

/// Um vetor de números que cresce (e encolhe) com realloc: num bloco grande,
/// o glibc o muda de tamanho trocando páginas de lugar, sem copiá-lo e sem o
/// velho e o novo na memória ao mesmo tempo (o que, no pico, dobraria a
/// memória dos pares de um milhão de registros).
struct Liberar {
  void operator()(void* bloco) const { std::free(bloco); }
};
template <typename Numero>
struct Crescente {
  std::unique_ptr<Numero[], Liberar> dados;
  size_t tamanho = 0, capacidade = 0;
};

/// Muda o tamanho para `tamanho`; a capacidade cresce de 1/4 em 1/4, ou fica
/// exata com `exato` (que também a faz encolher). Lança std::bad_alloc.
template <typename Numero>
void crescer_para(Crescente<Numero>* vetor, size_t tamanho, bool exato = false) {
  if (tamanho > vetor->capacidade || (exato && tamanho != vetor->capacidade)) {
    size_t capacidade =
        exato ? tamanho : std::max({tamanho, vetor->capacidade + vetor->capacidade / 4, size_t{1024}});
    void* novo = std::realloc(vetor->dados.get(), std::max(capacidade, size_t{1}) * sizeof(Numero));
    if (novo == nullptr) throw std::bad_alloc();
    (void)vetor->dados.release();
    vetor->dados.reset(static_cast<Numero*>(novo));
    vetor->capacidade = capacidade;
  }
  vetor->tamanho = tamanho;
}

/// Quem recebe os pares ordenados, aos blocos (alguns milhares de cada vez):
/// quem busca algo na memória pela posição de cada um pode pedi-lo antes.
using VisitarOrdenados = std::function<void(std::span<const ChaveDaOrdem> pares)>;

/// Ordena as chaves numéricas, e no empate pela posição (a ordem do arquivo),
/// e entrega os pares a `visitar`, nessa ordem. Os pares se vão, mas a
/// memória fica: o vetor sai com tamanho 0, e quem chama pode reaproveitá-la
/// (ela já foi tocada, e memória nova custa uma falta de página a cada 4 KiB).
void percorrer_pelos_numeros(Crescente<ChaveDaOrdem>* chaves, const VisitarOrdenados& visitar);

/// A chave de um nome dobrado: os 8 primeiros bytes dele (faltando, zeros),
/// o primeiro como o mais alto. Nomes em ordem têm chaves em ordem ou
/// iguais; só duas chaves iguais pedem os nomes inteiros.
uint64_t chave_do_nome(std::string_view dobrado);

/// Acrescenta a *nomes o nome dobrado inteiro, com `anexo` (um número de quem
/// guarda), e devolve onde ele começa em *nomes.
uint64_t guardar_nome_dobrado(std::string_view dobrado, uint64_t anexo, std::string* nomes);

/// O anexo do nome guardado em `onde`.
uint64_t ler_anexo_do_nome(std::string_view nomes, uint64_t onde);

/// O mesmo que percorrer_pelos_numeros com pares cujas chaves são as de
/// chave_do_nome, e o nome inteiro de cada posição guardado em `nomes`, em
/// onde[posição]: pelo nome dobrado, e no empate pela posição.
void percorrer_pelos_nomes(ChaveDaOrdem* chaves, size_t quantas, std::string_view nomes, const uint64_t* onde,
                           const VisitarOrdenados& visitar);
