// COFRALI: o gerenciador de investimentos.
//
// O estado do programa é só o arquivo "investimentos.json" no diretório de
// trabalho. Cada tela lê o arquivo; cada ação lê o que precisa, pede o que
// falta ao usuário e entrega a sua mudança ao arquivo, que a aplica sobre o
// conteúdo que estiver lá na hora de gravar; entre duas ações o programa não
// guarda nada.
//
// O app ocupa quatro arquivos:
//   app.cpp          textos, tabela, telas, ações, música e o laço do menu;
//   app_json.cpp     a forma escrita do arquivo e as duas leituras dela;
//   app_arquivo.cpp  o disco: ler o arquivo e a gravação como transação;
//   main.cpp         só chama executar_programa().
//
// Os erros viajam como valores: uma função que pode falhar devolve false (ou
// um Status) e explica o motivo em *erro; só o laço do menu os imprime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Dados

/// Um membro que o arquivo traz além de id, nome e valor. Ele é guardado já na
/// forma escrita, para ser gravado de volta tal como veio.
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
// Arquivo de dados (app_arquivo.cpp)
//
// A forma escrita, byte a byte: uma lista JSON numa linha só, sem fim de
// linha, com os registros separados por ", " e cada um como
// {"id": 1, "nome": "celular", "valor": 1500}, seguido dos membros a mais que
// um arquivo editado à mão trouxer. Números em decimal simples; nos textos,
// \" \\ \b \f \n \r \t e \uhhhh minúsculo para todo o resto que não é ASCII
// imprimível (par substituto acima de U+FFFF). O arquivo é sempre ASCII.
// A leitura aceita qualquer JSON: espaços, outra ordem, outros escapes.

/// Quem recebe, um a um, os investimentos lidos. O objeto é reaproveitado de
/// um para o outro: copie o que quiser guardar.
using VisitarInvestimento = std::function<void(const Investimento& investimento)>;

/// Lê o arquivo de dados e entrega cada investimento, na ordem, a `visitar`;
/// um arquivo que não existe é a lista vazia. Devolve false e explica em *erro
/// (com elemento, membro ou linha e coluna) quando o arquivo não pode ser lido
/// ou não é uma lista de investimentos; `visitar` pode já ter visto parte dela.
bool percorrer_investimentos(const VisitarInvestimento& visitar, std::string* erro);

/// Como percorrer_investimentos, mas passa duas vezes pelo mesmo arquivo
/// aberto: primeiro entrega tudo a `primeira`, depois tudo a `segunda`.
bool percorrer_investimentos_duas_vezes(const VisitarInvestimento& primeira, const VisitarInvestimento& segunda,
                                        std::string* erro);

/// Lê a lista inteira do arquivo de dados. Devolve false e explica em *erro
/// como percorrer_investimentos.
bool ler_investimentos_existentes(std::vector<Investimento>* investimentos, std::string* erro);

/// O que uma mudança faz com um investimento.
enum class Efeito { manter, alterar, tirar, falhar };

/// Uma mudança no arquivo de dados. Ela é aplicada ao conteúdo que o arquivo
/// tem na hora de gravar, e pode ser aplicada de novo do começo se o arquivo
/// mudar por fora no meio: `recomecar` é chamada antes de cada tentativa.
struct Mudanca {
  std::function<void()> recomecar;
  /// Cada investimento, em ordem. Para `alterar`, escreve em *alterado a nova
  /// forma dele; `falhar` (com *erro) abandona a gravação. Vazia: manter todos.
  std::function<Efeito(const Investimento& atual, Investimento* alterado, std::string* erro)> mudar;
  /// Se existe, é chamada depois do último com o maior id da lista (nenhum
  /// se ela está vazia) e monta um investimento para o fim; false (com *erro)
  /// abandona a gravação.
  std::function<bool(std::optional<int64_t> maior_id, Investimento* novo, std::string* erro)> acrescentar;
};

enum class Gravacao { gravada, sem_mudanca, erro };

/// Aplica a mudança ao arquivo de dados como uma transação: só uma cópia do
/// programa grava por vez, o arquivo é lido e validado de novo, a lista nova
/// vai para um temporário (só do dono até ficar pronto) que toma o lugar do
/// original se ele ainda for o que foi lido. Nada é escrito se nenhum
/// investimento muda (Gravacao::sem_mudanca). Devolve Gravacao::erro, com o
/// motivo em *erro e o arquivo como estava, se a leitura, a mudança ou a
/// gravação falha.
Gravacao gravar_mudanca(const Mudanca& mudanca, std::string* erro);

/// Substitui o conteúdo do arquivo de dados pela lista, seja ele qual for.
/// Devolve false, deixa o arquivo como estava e explica em *erro se falhar.
bool salvar_alteracoes(const std::vector<Investimento>& investimentos, std::string* erro);

/// Grava os seis investimentos de exemplo no arquivo de dados.
/// Devolve false e explica em *erro se falhar.
bool criar_investimentos_inciais(std::string* erro);

// ---------------------------------------------------------------------------
// Texto (app.cpp)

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

/// Uma tabela de texto simples: títulos, uma linha de traços sob cada título e
/// uma linha por registro; colunas numéricas alinhadas à direita. Cada coluna
/// tem a largura da sua célula mais larga, e pelo menos a do título mais dois.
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
/// Acrescenta a *saida uma linha da tabela, terminada por '\n'.
void escrever_linha(const Tabela& tabela, std::span<const Celula> celulas, std::string* saida);

/// A tabela inteira de uma vez, para quem já tem todas as linhas.
std::string formatar_tabela(std::vector<std::string> titulos, std::vector<bool> numerica,
                            const std::vector<std::vector<std::string>>& linhas);

// ---------------------------------------------------------------------------
// Telas e ações (app.cpp)

/// Como termina uma ação do menu.
enum class Status { ok, erro, fim_da_entrada };

/// Escreve a linha verde com a soma dos valores.
void exibir_investimento_total(__int128 total);

/// A tela inicial: a soma dos valores e a tabela dos cinco primeiros
/// investimentos, de uma leitura do arquivo.
Status exibir_inicio(std::string* erro);

/// Escreve a tabela de todos os investimentos.
Status listar_investimentos(std::string* erro);

/// Escreve o menu e devolve em *escolha a linha digitada (vazia se ela não é
/// texto UTF-8 válido: não é chave nenhuma).
Status apresentar_menu(std::string* escolha, std::string* erro);

/// Lê a lista, pede o novo nome e o novo valor e muda cada investimento com o
/// id digitado, gravando e mostrando cada um. Devolve Status::erro, com o
/// motivo em *erro, se a lista não pode ser lida, se uma linha não serve ou
/// se a gravação falha.
Status editar_investimento_existente(std::string_view investimento_id, std::string* erro);

/// Tira cada investimento com o id digitado, gravando e confirmando um a um.
/// Devolve Status::erro, com o motivo em *erro, como a edição.
Status excluir_investimento(std::string_view investimento_id, std::string* erro);

/// O id para um investimento novo: o maior id da lista mais um, ou 1 para a
/// lista vazia. Num arquivo gravado pelo programa os ids crescem na ordem da
/// lista, e o maior é o do último; num editado à mão fora de ordem, o maior
/// garante que o novo id não repete nenhum. Devolve false se ele passaria do
/// maior inteiro de 64 bits.
bool obter_ultimo_id(std::optional<int64_t> maior_id, int64_t* proximo_id);

/// Acrescenta no fim um investimento com o próximo id, grava e confirma em
/// verde. Devolve Status::erro, com o motivo em *erro, se não há próximo id ou
/// se a leitura ou a gravação falha.
Status criar_novo_investimento(std::string_view nome, int64_t valor, std::string* erro);

/// Começa a tocar a música de fundo e volta na hora; sem som, fica em silêncio.
void tocar_musica_de_fundo();

/// O programa inteiro: abertura, total, tabela e o laço do menu.
/// Devolve o código de saída do processo.
int executar_programa();

// ---------------------------------------------------------------------------
// Entre os arquivos do app, e para os testes de unidade

/// Decodifica o caractere UTF-8 em texto[*pos] e avança *pos. Um byte que não
/// começa um caractere válido devolve -1 e avança um byte só.
int32_t decodificar_caractere(std::string_view texto, size_t* pos);

/// A posição do primeiro byte que não faz parte de um caractere UTF-8 válido,
/// ou o tamanho do texto se não há nenhum.
size_t achar_utf8_invalido(std::string_view texto);

/// Acrescenta `digitos` algarismos hexadecimais minúsculos do número.
void acrescentar_hexadecimal(std::string* saida, uint32_t numero, int digitos);

/// A largura no terminal que o nome terá na tabela, já escapado; quando ele
/// é todo de caracteres comuns (quase sempre), medida sem escrevê-lo.
/// `rascunho` é só espaço de trabalho.
size_t medir_nome_escapado(std::string_view nome, std::string* rascunho);

/// A forma escrita da lista inteira.
std::string codificar_investimentos(const std::vector<Investimento>& investimentos);

/// Acrescenta um registro na forma escrita, precedido de ", " se não é o
/// primeiro.
void acrescentar_investimento_json(std::string* saida, const Investimento& investimento, bool primeiro);

/// Quem recebe os investimentos de um dos leitores, com o texto de cada um
/// como está no arquivo quando ele já está na forma escrita (vazio se não).
using VisitarGravado = std::function<void(const Investimento& investimento, std::string_view como_gravado)>;

/// Interpreta um texto inteiro com o leitor geral e entrega cada investimento
/// a `visitar`. Devolve false e explica em *erro quando o texto não é uma
/// lista de investimentos. O texto precisa de SIMDJSON_PADDING bytes de folga
/// depois do fim, dentro de `capacidade`.
bool decodificar_com_folga(const char* texto, size_t tamanho, size_t capacidade, const VisitarGravado& visitar,
                           std::string* erro);

/// O mesmo, para um texto qualquer (copiado com a folga).
bool decodificar_investimentos(std::string_view conteudo, std::vector<Investimento>* investimentos,
                               std::string* erro);

/// Quem fornece um texto aos pedaços: escreve até `espaco` bytes em `destino`
/// e diz quantos escreveu; 0 no fim do texto, -1 (com errno) se falhar.
using LerPedaco = std::function<ptrdiff_t(char* destino, size_t espaco)>;

enum class LeituraCanonica { aceita, desvio, falha };

/// Lê, aos pedaços, um texto na forma escrita e entrega cada investimento a
/// `visitar`. Devolve `desvio` ao primeiro byte que se desvia dela (mesmo num
/// JSON válido) e `falha` se `ler` falhar, com o número de investimentos já
/// entregues em *entregues.
LeituraCanonica percorrer_forma_canonica(const LerPedaco& ler, const VisitarGravado& visitar, size_t* entregues);

/// Confere o começo de um arquivo, a partir do primeiro byte que não é
/// espaço (vazio: o arquivo só tem espaços). Devolve true se ele começa uma
/// lista; senão false, com o que ele é em *erro, como o leitor geral diria.
bool descrever_comeco_que_nao_e_lista(std::string_view comeco, std::string* erro);
