// COFRALI: as telas, as ações do menu e o laço do programa.
//
// O arquivo se lê de cima para baixo: a conversa com o usuário, as telas, as
// ações que mudam os investimentos e, por último, o laço do programa. Cada
// ação lê o que precisa, monta a sua mudança e a entrega ao arquivo de dados
// (app_arquivo.h), e só então confirma na tela.
#include "app.h"

#include "app_arquivo.h"
#include "app_sistema.h"
#include "app_som.h"
#include "app_tabela.h"
#include "app_texto.h"
#include "utilidades.h"

#include <array>
#include <charconv>
#include <new>
#include <optional>

// ===========================================================================
// Conversa com o usuário
//
// Um ramo do menu faz sempre todas as suas perguntas, na ordem, aconteça o
// que acontecer no meio: assim a linha seguinte de quem digita (ou de um
// script) cai sempre no prompt a que se destina, nunca no menu. Só depois da
// última pergunta o ramo desiste, se alguma linha não serviu.

// Escreve o prompt e lê a resposta. Devolve false no fim da entrada (ou se a
// saída padrão falhou: não há com quem conversar). Uma linha que não é UTF-8
// válido ou que não coube na memória não entra no programa: ela fica vazia e
// o primeiro problema da conversa vai para *problema.
static bool perguntar(std::string_view prompt, std::string* resposta, std::string* problema) {
  escrever(prompt);
  if (!descarregar_saida()) return false;
  switch (ler_linha(resposta)) {
    case LeituraDeLinha::fim: return false;
    case LeituraDeLinha::grande_demais:
      if (problema->empty())
        *problema = "a linha digitada é grande demais para a memória disponível e foi descartada; nada foi alterado";
      return true;
    case LeituraDeLinha::linha: break;
  }
  if (!eh_utf8_valido(*resposta)) {
    resposta->clear();
    if (problema->empty()) *problema = "a linha digitada não é texto UTF-8 válido; nada foi alterado";
  }
  return true;
}

// ===========================================================================
// Telas

static std::string formatar_inteiro_128(__int128 numero) {
  unsigned __int128 absoluto = numero < 0 ? -static_cast<unsigned __int128>(numero) : numero;
  std::string algarismos;
  do {
    algarismos.push_back(static_cast<char>('0' + static_cast<int>(absoluto % 10)));
    absoluto /= 10;
  } while (absoluto != 0);
  if (numero < 0) algarismos.push_back('-');
  return std::string(algarismos.rbegin(), algarismos.rend());
}

void exibir_investimento_total(__int128 total) {
  verde("O total investido até o momento foi de: R$" + formatar_inteiro_128(total));
}

static Tabela tabela_de_investimentos() { return comecar_tabela({"id", "nome", "valor"}, {true, false, true}); }

// Os textos de uma linha da tabela, reaproveitados de uma linha para a
// outra: um milhão de linhas não pedem memória nova a cada uma.
namespace {
struct TextosDaLinha {
  std::array<char, 20> id, valor;  // "-9223372036854775808" tem 20
  std::string nome;
};
}  // namespace

static std::string_view escrever_numero(std::array<char, 20>* destino, int64_t numero) {
  char* fim = std::to_chars(destino->data(), destino->data() + destino->size(), numero).ptr;
  return {destino->data(), static_cast<size_t>(fim - destino->data())};
}

// As células de um investimento, que apontam para *textos.
static std::array<Celula, 3> montar_celulas(const Investimento& investimento, TextosDaLinha* textos) {
  std::string_view id = escrever_numero(&textos->id, investimento.id);
  std::string_view valor = escrever_numero(&textos->valor, investimento.valor);
  textos->nome.clear();
  size_t largura_do_nome = acrescentar_escapado(&textos->nome, investimento.nome, 0);
  return {Celula{id, id.size()}, Celula{textos->nome, largura_do_nome}, Celula{valor, valor.size()}};
}


// Só as larguras das células, para a passada que mede as colunas.
static std::array<Celula, 3> medir_investimento(const Investimento& investimento, TextosDaLinha* textos) {
  return {Celula{{}, escrever_numero(&textos->id, investimento.id).size()},
          Celula{{}, medir_nome_escapado(investimento.nome, &textos->nome)},
          Celula{{}, escrever_numero(&textos->valor, investimento.valor).size()}};
}

// A tela inicial: o total e a tabela dos cinco primeiros. As duas saem de uma
// leitura só: lidas uma logo depois da outra, sem nada entre elas, mostrariam
// o mesmo que esta mostra se ninguém mudasse o arquivo naquele instante, e um
// arquivo grande custa uma passada em vez de duas.
Status exibir_inicio(const std::string& arquivo, std::string* erro) {
  // 128 bits: a soma de valores de 64 bits não dá a volta.
  __int128 total = 0;
  std::vector<Investimento> primeiros;
  auto visitar = [&](const Investimento& investimento) {
    total += investimento.valor;
    if (primeiros.size() < 5) primeiros.push_back(investimento);
  };
  if (!percorrer_investimentos(arquivo, visitar, erro)) return Status::erro;
  exibir_investimento_total(total);
  Tabela tabela = tabela_de_investimentos();
  TextosDaLinha textos;
  for (const Investimento& investimento : primeiros) medir_linha(&tabela, medir_investimento(investimento, &textos));
  std::string saida;
  escrever_cabecalho(tabela, &saida);
  for (const Investimento& investimento : primeiros)
    escrever_linha(tabela, montar_celulas(investimento, &textos), &saida);
  escrever(saida);
  return Status::ok;
}

// Todos os registros: uma passada pelo arquivo mede as colunas, a seguinte
// escreve as linhas, aos pedaços.
Status listar_investimentos(const std::string& arquivo, std::string* erro) {
  Tabela tabela = tabela_de_investimentos();
  TextosDaLinha textos;
  std::string saida;
  bool cabecalho = false;
  auto medir = [&](const Investimento& investimento) { medir_linha(&tabela, medir_investimento(investimento, &textos)); };
  auto escrever_uma = [&](const Investimento& investimento) {
    if (!cabecalho) escrever_cabecalho(tabela, &saida);
    cabecalho = true;
    escrever_linha(tabela, montar_celulas(investimento, &textos), &saida);
    if (saida.size() < (1 << 16)) return;
    escrever(saida);
    saida.clear();
  };
  if (!percorrer_investimentos_duas_vezes(arquivo, medir, escrever_uma, erro)) return Status::erro;
  if (!cabecalho) escrever_cabecalho(tabela, &saida);
  escrever(saida);
  return Status::ok;
}

Status apresentar_menu(std::string* escolha, std::string* erro) {
  separar_por_linha();
  verde("1 - Listar todos investimentos");
  amarelo("2 - Editar investimento existente");
  vermelho("3 - Excluir um investimento");
  verde("4 - Criar investimento");
  std::string problema;
  if (!perguntar("Digite uma opção: ", escolha, &problema)) return Status::fim_da_entrada;
  separar_por_linha();
  if (problema.empty()) return Status::ok;
  *erro = problema;
  return Status::erro;
}

// ===========================================================================
// Ações que mudam os investimentos
//
// Cada ação lê o que precisa, monta a sua mudança, entrega-a ao arquivo de
// dados (que a aplica ao conteúdo que estiver lá na hora de gravar) e só
// então confirma na tela. Um arquivo com o mesmo id em vários registros
// (editado à mão) ganha uma gravação e uma confirmação para cada um.

// O id digitado, convertido só quando há um registro com que compará-lo.
namespace {
struct IdDigitado {
  std::string_view texto;
  std::optional<int64_t> numero;
};
}  // namespace

// Se o registro tem o id digitado; nullopt, com *erro, se o texto não é um
// número inteiro.
static std::optional<bool> comparar_id(IdDigitado* digitado, const Investimento& investimento, std::string* erro) {
  if (!digitado->numero) {
    int64_t numero;
    if (!converter_digitado(digitado->texto, &numero, erro)) return std::nullopt;
    digitado->numero = numero;
  }
  return investimento.id == *digitado->numero;
}

// Quando nenhum registro tem o id: um script que pediu a mudança precisa
// saber que ela não aconteceu. Numa lista vazia o id nem chegou a ser
// convertido: um número aparece como número, o resto como foi digitado.
static std::string nenhum_com_o_id(const IdDigitado& digitado) {
  int64_t numero = 0;
  std::string id;
  if (digitado.numero) id = std::to_string(*digitado.numero);
  else if (converter_inteiro(digitado.texto, &numero) == Conversao::ok) id = std::to_string(numero);
  else id = resumir_digitado(digitado.texto);
  return "nenhum investimento tem o id " + id + "; nada foi alterado";
}

// A edição a partir do id digitado; `problema` é o que já não serviu na linha
// do id, dito só depois das outras perguntas.
static Status editar(const std::string& arquivo, std::string_view investimento_id, std::string problema,
                     std::string* erro) {
  // A lista é lida aqui, entre o id e o novo nome, para que um arquivo ruim
  // apareça logo; a mudança, porém, vale para o arquivo como ele estiver.
  std::string erro_de_leitura, novo_nome, novo_valor;
  bool lido = percorrer_investimentos(arquivo, [](const Investimento&) {}, &erro_de_leitura);
  if (!perguntar("Digite o novo nome: ", &novo_nome, &problema) ||
      !perguntar("Digite o novo valor: ", &novo_valor, &problema))
    return Status::fim_da_entrada;
  if (!lido || !problema.empty()) {
    *erro = problema.empty() ? erro_de_leitura : problema;
    return Status::erro;
  }

  // A vez-ésima ocorrência do id muda na vez-ésima gravação; as anteriores
  // já mudaram nas gravações de antes.
  IdDigitado digitado{investimento_id, {}};
  Investimento alterado;
  size_t achados = 0, vez = 1;
  Mudanca mudanca;
  mudanca.recomecar = [&] { achados = 0; };
  mudanca.mudar = [&](const Investimento& atual, Investimento* novo, std::string* erro_da_mudanca) {
    std::optional<bool> igual = comparar_id(&digitado, atual, erro_da_mudanca);
    if (!igual) return Efeito::falhar;
    if (!*igual || ++achados != vez) return Efeito::manter;
    *novo = atual;
    if (!novo_nome.empty()) novo->nome = novo_nome;
    if (!novo_valor.empty() && !converter_digitado(novo_valor, &novo->valor, erro_da_mudanca))
      return Efeito::falhar;
    alterado = *novo;
    return Efeito::alterar;
  };
  for (;; ++vez) {
    Gravacao gravacao = gravar_mudanca(arquivo, mudanca, erro);
    if (gravacao == Gravacao::erro) return Status::erro;
    if (gravacao == Gravacao::sem_mudanca && vez == 1) {
      *erro = nenhum_com_o_id(digitado);
      return Status::erro;
    }
    if (gravacao == Gravacao::sem_mudanca) return Status::ok;  // outra cópia tirou as ocorrências seguintes
    escrever(formatar_investimento(alterado) + "\n");
    if (achados == vez) return Status::ok;  // não há outra ocorrência
  }
}

Status editar_investimento_existente(const std::string& arquivo, std::string_view investimento_id, std::string* erro) {
  return editar(arquivo, investimento_id, "", erro);
}

Status excluir_investimento(const std::string& arquivo, std::string_view investimento_id, std::string* erro) {
  IdDigitado digitado{investimento_id, {}};
  Investimento removido;
  bool tirou = false, ha_outro = false;
  Mudanca mudanca;
  mudanca.recomecar = [&] { tirou = ha_outro = false; };
  mudanca.mudar = [&](const Investimento& atual, Investimento*, std::string* erro_da_mudanca) {
    std::optional<bool> igual = comparar_id(&digitado, atual, erro_da_mudanca);
    if (!igual) return Efeito::falhar;
    if (!*igual) return Efeito::manter;
    if (tirou) {
      ha_outro = true;
      return Efeito::manter;
    }
    tirou = true;
    removido = atual;
    return Efeito::tirar;
  };
  // Cada gravação tira a primeira ocorrência do id que ainda está no arquivo.
  bool primeira = true;
  do {
    Gravacao gravacao = gravar_mudanca(arquivo, mudanca, erro);
    if (gravacao == Gravacao::erro) return Status::erro;
    if (gravacao == Gravacao::sem_mudanca && primeira) {
      *erro = nenhum_com_o_id(digitado);
      return Status::erro;
    }
    if (gravacao == Gravacao::sem_mudanca) return Status::ok;
    primeira = false;
    escrever("O investimento " + formatar_investimento(removido) + " foi excluído com sucesso!\n");
  } while (ha_outro);
  return Status::ok;
}

bool obter_ultimo_id(std::optional<int64_t> maior_id, int64_t* proximo_id) {
  if (!maior_id) {
    *proximo_id = 1;
    return true;
  }
  if (*maior_id == INT64_MAX) return false;
  *proximo_id = *maior_id + 1;
  return true;
}

Status criar_novo_investimento(const std::string& arquivo, std::string_view nome, int64_t valor,
                               std::string* erro) {
  Investimento criado;
  Mudanca mudanca;
  mudanca.acrescentar = [&](std::optional<int64_t> maior_id, Investimento* novo, std::string* erro_da_mudanca) {
    if (!obter_ultimo_id(maior_id, &novo->id)) {
      *erro_da_mudanca = "um investimento tem o id " + std::to_string(*maior_id) +
                         ", o maior possível; não há id para um novo";
      return false;
    }
    novo->nome = nome;
    novo->valor = valor;
    criado = *novo;
    return true;
  };
  if (gravar_mudanca(arquivo, mudanca, erro) != Gravacao::gravada) return Status::erro;
  verde("o " + formatar_investimento(criado) + " acaba de ser criado");
  return Status::ok;
}

// ===========================================================================
// O programa

// O ramo de cada escolha: faz todas as perguntas da ação e a executa.
static Status executar_escolha(const std::string& arquivo, const std::string& escolha, std::string* erro) {
  std::string resposta, problema;
  if (escolha == "1") return listar_investimentos(arquivo, erro);
  if (escolha == "2") {
    if (!perguntar("Qual investimento deseja alterar:", &resposta, &problema)) return Status::fim_da_entrada;
    return editar(arquivo, resposta, problema, erro);  // com o id ruim, ela ainda pergunta o resto
  }
  if (escolha == "3") {
    if (!perguntar("Digite o id do investimento a excluir: ", &resposta, &problema)) return Status::fim_da_entrada;
    if (!problema.empty()) {
      *erro = problema;
      return Status::erro;
    }
    return excluir_investimento(arquivo, resposta, erro);
  }
  if (escolha == "4") {
    std::string linha_valor;
    int64_t valor = 0;
    if (!perguntar("Nome do investimento: ", &resposta, &problema) ||
        !perguntar("Valor do investimento: ", &linha_valor, &problema))
      return Status::fim_da_entrada;
    if (!problema.empty()) {
      *erro = problema;
      return Status::erro;
    }
    if (!converter_digitado(linha_valor, &valor, erro)) return Status::erro;
    return criar_novo_investimento(arquivo, resposta, valor, erro);
  }
  // Qualquer outra linha só traz o menu de volta, com o que se pode digitar.
  escrever_dica("as opções são de 1 a 4; para sair, " + std::string(descrever_fim_da_entrada()));
  return Status::ok;
}

static void relatar_erro(const std::string& erro) { escrever_erro("cofrali: erro: " + erro + "\n"); }

// O fim do programa quando a entrada acaba: 1 se alguma ação da sessão
// terminou num erro (para que um script saiba que algo não foi feito) ou se a
// saída padrão falhou (a tela não chegou a quem a esperava); senão 0.
static int terminar(bool houve_erro) {
  // A entrada acabou: termina a linha do prompt para o shell voltar limpo.
  escrever("\n");
  if (descarregar_saida()) return houve_erro ? 1 : 0;
  relatar_erro("escrevendo na saída padrão: " + descrever_errno(falha_da_saida()));
  return 1;
}

// Executa uma tela ou uma ação inteira; se a memória acaba no meio, ela é
// abandonada como num erro qualquer, e o arquivo, que só muda na troca
// final, fica como estava.
template <typename Passo>
static Status executar_ou_abandonar_sem_memoria(const Passo& passo, std::string* erro) {
  try {
    return passo(erro);
  } catch (const std::bad_alloc&) {
    *erro = "memória insuficiente; nada foi alterado";
    return Status::erro;
  }
}

// ---------------------------------------------------------------------------
// A linha de comando: só a ajuda e a versão, como qualquer comando instalado.

static std::string montar_ajuda() {
  return "Uso: cofrali [--help | --version]\n"
         "\n"
         "Guarda uma lista de investimentos (um nome e um valor em reais inteiros cada)\n"
         "no arquivo investimentos.json do diretório atual, mostra o total investido e\n"
         "deixa listar, editar, excluir e criar investimentos por um menu numerado.\n"
         "\n"
         "Sem argumentos, abre o menu: digite o número da opção e Enter. Para sair,\n" +
         std::string(descrever_fim_da_entrada()) + " numa linha vazia.\n" +
         "\n"
         "  -h, --help     mostra esta ajuda e sai\n"
         "  -V, --version  mostra a versão e sai\n"
         "\n"
         "Mais em: man cofrali\n";
}

// Atende a linha de comando. Devolve o código de saída quando o programa
// termina nela (a ajuda, a versão, um argumento que não existe: 2), ou
// nullopt quando não há argumento e o menu deve abrir.
static std::optional<int> atender_argumentos(int argc, char** argv) {
  if (argc <= 1) return std::nullopt;
  std::string_view pedido = argv[1];
  bool ajuda = pedido == "--help" || pedido == "-h", versao = pedido == "--version" || pedido == "-V";
  if (argc > 2 || (!ajuda && !versao)) {
    std::string_view estranho = ajuda || versao ? argv[2] : pedido;
    escrever_erro("cofrali: erro: argumento desconhecido: " + citar_texto(estranho) +
                  "; o cofrali só aceita --help ou --version\n");
    return 2;
  }
  escrever(ajuda ? montar_ajuda() : std::string("cofrali ") + COFRALI_VERSAO + "\n");
  if (descarregar_saida()) return 0;
  escrever_erro("cofrali: erro: escrevendo na saída padrão: " + descrever_errno(falha_da_saida()) + "\n");
  return 1;
}

int executar_programa(int argc, char** argv) {
  preparar_processo();
  if (std::optional<int> codigo = atender_argumentos(argc, argv)) return *codigo;
  const std::string arquivo = "investimentos.json";
  tocar_musica_de_fundo("1. Rarev Ivar.wav");
  apresentar_programa();
  std::string erro;
  auto inicio = [&](std::string* erro_da_tela) { return exibir_inicio(arquivo, erro_da_tela); };
  if (executar_ou_abandonar_sem_memoria(inicio, &erro) != Status::ok) {
    relatar_erro(erro);
    escrever_dica("o arquivo não foi alterado. Se ele está errado, corrija-o no lugar indicado acima, ou "
                  "renomeie-o (por exemplo para " + arquivo + ".velho) para começar com uma lista vazia.");
    return 1;
  }
  bool houve_erro = false;
  for (;;) {
    std::string escolha;
    Status status = apresentar_menu(&escolha, &erro);
    if (status == Status::ok)
      status = executar_ou_abandonar_sem_memoria(
          [&](std::string* erro_da_acao) { return executar_escolha(arquivo, escolha, erro_da_acao); }, &erro);
    if (status == Status::erro) relatar_erro(erro);
    houve_erro = houve_erro || status == Status::erro;
    if (status == Status::fim_da_entrada) return terminar(houve_erro);
  }
}
