// COFRALI: o gerenciador de investimentos, as telas e as ações do menu.
//
// O estado do programa é só o arquivo de dados. Cada tela lê o arquivo; cada
// ação lê o que precisa, pede o que falta ao usuário e entrega a sua mudança
// ao arquivo, que a aplica sobre o conteúdo que estiver lá na hora de gravar;
// entre duas ações o programa não guarda nada. Quem quer o mapa dos outros
// arquivos: o README, "Para quem desenvolve".
//
// Os erros viajam como valores: uma função que pode falhar devolve um
// Status e explica o motivo em *erro; só o laço do menu os imprime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Como termina uma tela ou uma ação do menu. Com fim_da_entrada, *erro
/// vazio é o fim puro e simples; não vazio, o que ficou por fazer (uma ação
/// cortada, uma entrada que não pode ser lida).
enum class Status { ok, erro, fim_da_entrada };

// ---------------------------------------------------------------------------
// Telas

/// Escreve a linha verde com a soma dos valores.
void exibir_investimento_total(__int128 total);

/// A tela inicial: a soma dos valores e a tabela dos cinco primeiros
/// investimentos, de uma leitura do arquivo. Status::erro se ele não pode
/// ser lido.
Status exibir_inicio(const std::string& arquivo, std::string* erro);

/// Escreve a tabela de todos os investimentos. Status::erro se o arquivo
/// não pode ser lido.
Status listar_investimentos(const std::string& arquivo, std::string* erro);

/// Escreve o menu e devolve em *escolha a linha digitada. Status::erro se
/// ela não é texto UTF-8 válido ou não coube na memória; fim_da_entrada no
/// fim da entrada.
Status apresentar_menu(std::string* escolha, std::string* erro);

// ---------------------------------------------------------------------------
// Ações

/// Tira cada investimento com o id digitado, gravando e confirmando um a um.
/// Devolve Status::erro, com o motivo em *erro, se a lista não pode ser
/// lida, se o id não serve, se nenhum investimento o tem ou se a gravação
/// falha.
Status excluir_investimento(const std::string& arquivo, std::string_view investimento_id, std::string* erro);

/// O id para um investimento novo: o maior id da lista mais um, ou 1 para a
/// lista vazia. Num arquivo gravado pelo programa os ids crescem na ordem da
/// lista, e o maior é o do último; num editado à mão fora de ordem, o maior
/// garante que o novo id não repete nenhum. Devolve false se ele passaria do
/// maior inteiro de 64 bits.
bool obter_ultimo_id(std::optional<int64_t> maior_id, int64_t* proximo_id);

/// Acrescenta no fim um investimento com o próximo id, grava e confirma em
/// verde. Devolve Status::erro, com o motivo em *erro, se não há próximo id ou
/// se a leitura ou a gravação falha.
Status criar_novo_investimento(const std::string& arquivo, std::string_view nome, int64_t valor, std::string* erro);

// ---------------------------------------------------------------------------
// O programa

/// O programa inteiro, sobre o investimentos.json do diretório de trabalho:
/// a música, a abertura, o total, a tabela e o laço do menu; com --help ou
/// --version, só a ajuda ou a versão. Devolve o código de saída do processo:
/// 2 para um argumento desconhecido.
int executar_programa(int argc, char** argv);
