// COFRALI: o gerenciador de investimentos.
//
// O estado do programa é só o arquivo "investimentos.json" no diretório de
// trabalho. Cada tela e cada ação lê a lista inteira do arquivo, muda a sua
// própria cópia, grava a lista inteira de volta e informa o usuário; entre
// duas ações o programa não guarda nada.
//
// Os erros viajam como valores: uma função que pode falhar devolve false (ou
// um Status) e explica o motivo em *erro; só o laço do menu os imprime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Dados

/// Um membro que o arquivo traz além de id, nome e valor. Ele é guardado já na
/// forma canônica, para ser escrito de volta tal como veio.
struct MembroExtra {
  std::string nome;
  std::string valor_json;
};

struct Investimento {
  int64_t id = 0;
  std::string nome;
  int64_t valor = 0;
  std::vector<MembroExtra> outros;
};

inline constexpr const char* ARQUIVO_DADOS = "investimentos.json";
inline constexpr const char* ARQUIVO_SOM = "1. Rarev Ivar.wav";

// ---------------------------------------------------------------------------
// Arquivo de dados

/// Quem recebe, um a um, os investimentos lidos. O objeto é reaproveitado de
/// um para o outro: copie o que quiser guardar. `como_gravado` é o texto do
/// registro no arquivo quando ele já está na forma canônica, e vazio quando
/// não; ele só vale durante a visita.
using VisitarInvestimento = std::function<void(const Investimento& investimento, std::string_view como_gravado)>;

/// Lê o arquivo de dados e entrega cada investimento, na ordem, a `visitar`;
/// um arquivo que não existe é a lista vazia. Devolve false e explica em *erro
/// (com elemento, membro ou linha e coluna) quando o arquivo não pode ser lido
/// ou não é uma lista de investimentos; `visitar` pode já ter visto parte dela.
bool percorrer_investimentos(const VisitarInvestimento& visitar, std::string* erro);

/// Lê a lista do arquivo de dados; um arquivo que não existe é a lista vazia.
/// Devolve false e explica em *erro (com elemento, membro ou linha e coluna)
/// quando o arquivo não pode ser lido ou não é uma lista de investimentos.
bool ler_investimentos_existentes(std::vector<Investimento>* investimentos, std::string* erro);

/// Quem fornece um texto aos pedaços: escreve até `espaco` bytes em `destino`
/// e diz quantos escreveu; 0 no fim do texto, -1 (com errno) se falhar.
using LerPedaco = std::function<ptrdiff_t(char* destino, size_t espaco)>;

enum class LeituraCanonica { aceita, desvio, falha };

/// Lê, aos pedaços, um texto na forma canônica e entrega cada investimento a
/// `visitar`, com o seu texto. Devolve `desvio` ao primeiro byte que se desvia
/// dela (mesmo num JSON válido) e `falha` se `ler` falhar, com o número de
/// investimentos já entregues em *entregues.
LeituraCanonica percorrer_forma_canonica(const LerPedaco& ler, const VisitarInvestimento& visitar,
                                         size_t* entregues);

/// Interpreta o conteúdo de um arquivo de dados. Devolve false e explica em
/// *erro quando o conteúdo não é uma lista de investimentos.
bool decodificar_investimentos(std::string_view conteudo, std::vector<Investimento>* investimentos,
                               std::string* erro);

/// A forma canônica da lista: JSON numa linha só, só ASCII, sem fim de linha.
std::string codificar_investimentos(const std::vector<Investimento>& investimentos);

/// Substitui o conteúdo do arquivo de dados pela lista, de forma atômica.
/// Devolve false, deixa o arquivo como estava e explica em *erro se falhar.
bool salvar_alteracoes(const std::vector<Investimento>& investimentos, std::string* erro);

/// Grava os seis investimentos de exemplo no arquivo de dados.
/// Devolve false e explica em *erro se falhar.
bool criar_investimentos_inciais(std::string* erro);

// ---------------------------------------------------------------------------
// Texto

enum class Conversao { ok, nao_e_inteiro, fora_do_intervalo };

/// Converte o texto digitado num número inteiro de 64 bits: espaços em volta,
/// sinal opcional, algarismos com no máximo um '_' entre dois deles.
Conversao converter_inteiro(std::string_view texto, int64_t* valor);

/// O investimento na forma de texto das mensagens:
/// {'id': 1, 'nome': 'celular', 'valor': 1500}.
std::string formatar_investimento(const Investimento& investimento);

/// O texto entre aspas, com escapes para tudo o que não é imprimível.
std::string citar_texto(std::string_view texto);

/// O texto com escapes só para o que não é imprimível, para uma célula de
/// tabela: nada nele consegue mover o cursor ou mudar as cores do terminal.
std::string escapar_nao_imprimiveis(std::string_view texto);

/// A largura do texto num terminal (acentos contam 1, marcas combinantes 0,
/// ideogramas e emojis 2).
size_t medir_largura(std::string_view texto);

/// O texto da célula de uma tabela, pela linha e pela coluna.
using CelulaTabela = std::function<std::string(size_t linha, size_t coluna)>;
/// Quem recebe, aos pedaços, o texto de uma tabela.
using EntregaTexto = std::function<void(std::string_view texto)>;

/// Uma tabela de texto simples: títulos, uma linha de traços sob cada título e
/// uma linha por registro (cada uma terminada por '\n'); colunas numéricas
/// alinhadas à direita. Cada célula é pedida duas vezes, para medir e para
/// escrever, de modo que a tabela nunca existe inteira em memória.
void formatar_tabela(const std::vector<std::string>& titulos, const std::vector<bool>& numerica,
                     size_t quantidade, const CelulaTabela& celula, const EntregaTexto& entregar);

// ---------------------------------------------------------------------------
// Telas e ações

/// Como termina uma ação do menu.
enum class Status { ok, erro, fim_da_entrada };

/// Escreve a linha verde com a soma dos valores.
Status exibir_investimento_total(std::string* erro);

/// Escreve a tabela dos cinco primeiros investimentos, ou de todos.
Status listar_investimentos(std::string* erro, bool exibir_todos = false);

/// Escreve o menu e devolve em *escolha a linha digitada.
Status apresentar_menu(std::string* escolha, std::string* erro);

/// Pede o novo nome e o novo valor e muda cada investimento com o id digitado,
/// gravando e mostrando cada um. Devolve Status::erro, com o motivo em *erro,
/// se o id ou o valor não é um inteiro ou se a leitura ou a gravação falha.
Status editar_investimento_existente(std::string_view investimento_id, std::string* erro);

/// Tira cada investimento com o id digitado, gravando e confirmando um a um.
/// Devolve Status::erro, com o motivo em *erro, como a edição.
Status excluir_investimento(std::string_view investimento_id, std::string* erro);

/// O id para um investimento novo: o do último da lista mais um, ou 1 para a
/// lista vazia (sem último). Devolve false se ele passaria do maior inteiro de
/// 64 bits.
bool obter_ultimo_id(std::optional<int64_t> id_do_ultimo, int64_t* proximo_id);

/// Acrescenta no fim um investimento com o próximo id, grava e confirma em
/// verde. Devolve Status::erro, com o motivo em *erro, se não há próximo id ou
/// se a leitura ou a gravação falha.
Status criar_novo_investimento(std::string_view nome, int64_t valor, std::string* erro);

/// Começa a tocar a música de fundo e volta na hora; sem som, fica em silêncio.
void tocar_musica_de_fundo();

/// O programa inteiro: abertura, total, tabela e o laço do menu.
/// Devolve o código de saída do processo.
int executar_programa();
