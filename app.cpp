// COFRALI: o laço do programa, o menu e a conversa com o usuário.
//
// O arquivo se lê de cima para baixo: a conversa (os prompts), os ramos do
// menu, que fazem as perguntas de cada ação (app_acoes.h) ou tela
// (app_telas.h), o menu (uma tabela) e, por último, o laço do programa. A
// linha de comando é de app_linha_de_comando.h. Os erros viajam como
// valores: uma função que pode falhar devolve false ou um Status e explica o
// motivo em *erro; só o laço do menu e a linha de comando os imprimem.
#include "app.h"

#include "app_acoes.h"
#include "app_investimento.h"
#include "app_linha_de_comando.h"
#include "app_sistema.h"
#include "app_som.h"
#include "app_telas.h"
#include "app_texto.h"
#include "utilidades.h"

#include <new>

/// Como termina uma tela ou uma ação do menu. Com fim_da_entrada, *erro
/// vazio é o fim puro e simples; não vazio, o que ficou por fazer (uma ação
/// cortada, uma entrada que não pode ser lida).
enum class Status { ok, erro, fim_da_entrada };

// ===========================================================================
// Conversa com o usuário
//
// Um ramo do menu faz sempre todas as suas perguntas, na ordem, aconteça o
// que acontecer no meio: assim a linha seguinte de quem digita (ou de um
// script) cai sempre no prompt a que se destina, nunca no menu. Só depois da
// última pergunta o ramo desiste, se alguma linha não serviu.

// Escreve o prompt e lê a resposta. Devolve false quando a conversa acabou:
// no fim da entrada, numa entrada que não pode ser lida (explicada em
// *fim) ou se a saída padrão falhou (não há com quem conversar; quem termina
// o programa diz por quê). Uma linha que não é UTF-8 válido ou que não coube
// na memória não entra no programa: ela fica vazia e o primeiro problema da
// conversa vai para *problema.
static bool perguntar(std::string_view prompt, std::string* resposta, std::string* problema, std::string* fim) {
  escrever(prompt);
  if (!descarregar_saida()) return false;
  switch (ler_linha(resposta)) {
    case LeituraDeLinha::fim: return false;
    case LeituraDeLinha::falha:
      *fim = "lendo a entrada padrão: " + descrever_errno(falha_da_entrada());
      return false;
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

// Um nome digitado maior que o limite é recusado com o limite, depois das
// outras perguntas da ação.
static void recusar_nome_grande(const std::string& nome, std::string_view nada_feito, std::string* problema) {
  if (nome.size() <= MAIOR_NOME_NOVO || !problema->empty()) return;
  *problema = "o nome digitado tem " + std::to_string(nome.size()) + " bytes, e o limite é " +
              std::to_string(MAIOR_NOME_NOVO) + " bytes; " + std::string(nada_feito);
}

// Uma ação cuja conversa acabou antes da última resposta: nada dela foi
// feito, e quem a pediu (um script cuja entrada acabou, um Ctrl+D no meio)
// precisa saber. Uma entrada que não pode ser lida já vem explicada em *erro,
// e uma saída que falhou é dita por quem termina o programa.
static Status interromper(std::string_view faltou, std::string_view nada_feito, std::string* erro) {
  if (erro->empty() && falha_da_saida() == 0)
    *erro = std::string("a entrada terminou antes ").append(faltou).append("; ").append(nada_feito);
  return Status::fim_da_entrada;
}

// ===========================================================================
// O menu
//
// Cada opção faz todas as perguntas da sua ação e a executa. A tabela dá a
// tela do menu, a cor de cada linha e o ramo de cada escolha.

// Uma tela ou ação que terminou: feita, ou com o motivo em *erro.
static Status terminar_passo(bool feito) { return feito ? Status::ok : Status::erro; }

static Status perguntar_e_listar(const std::string& arquivo, std::string* erro) {
  return terminar_passo(listar_investimentos(arquivo, erro));
}

// Com o id ruim, ainda pergunta o resto.
static Status perguntar_e_editar(const std::string& arquivo, std::string* erro) {
  std::string id, problema;
  if (!perguntar("Qual investimento deseja alterar:", &id, &problema, erro))
    return interromper("do id", "nada foi alterado", erro);
  // A lista é lida aqui, entre o id e o novo nome, para que um arquivo ruim
  // apareça logo; a mudança, porém, vale para o arquivo como ele estiver.
  std::string erro_de_leitura, novo_nome, novo_valor;
  bool lido = conferir_lista(arquivo, &erro_de_leitura);
  if (!perguntar("Digite o novo nome: ", &novo_nome, &problema, erro))
    return interromper("do novo nome", "nada foi alterado", erro);
  recusar_nome_grande(novo_nome, "nada foi alterado", &problema);
  if (!perguntar("Digite o novo valor: ", &novo_valor, &problema, erro))
    return interromper("do novo valor", "nada foi alterado", erro);
  if (!lido || !problema.empty()) {
    *erro = problema.empty() ? erro_de_leitura : problema;
    return Status::erro;
  }
  return terminar_passo(editar_investimento(arquivo, id, novo_nome, novo_valor, erro));
}

static Status perguntar_e_excluir(const std::string& arquivo, std::string* erro) {
  std::string id, problema;
  if (!perguntar("Digite o id do investimento a excluir: ", &id, &problema, erro))
    return interromper("do id", "nada foi excluído", erro);
  if (!problema.empty()) {
    *erro = problema;
    return Status::erro;
  }
  return terminar_passo(excluir_investimento(arquivo, id, erro));
}

static Status perguntar_e_criar(const std::string& arquivo, std::string* erro) {
  std::string nome, linha_valor, problema;
  int64_t valor = 0;
  if (!perguntar("Nome do investimento: ", &nome, &problema, erro))
    return interromper("do nome", "nada foi criado", erro);
  recusar_nome_grande(nome, "nada foi criado", &problema);
  if (!perguntar("Valor do investimento: ", &linha_valor, &problema, erro))
    return interromper("do valor", "nada foi criado", erro);
  if (!problema.empty()) {
    *erro = problema;
    return Status::erro;
  }
  if (!converter_digitado(linha_valor, &valor, erro)) return Status::erro;
  return terminar_passo(criar_novo_investimento(arquivo, nome, valor, erro));
}

namespace {
struct OpcaoDoMenu {
  std::string_view tecla;
  std::string_view linha;                  // como aparece no menu
  void (*escrever_colorido)(std::string_view);
  Status (*executar)(const std::string& arquivo, std::string* erro);
};
}  // namespace

static constexpr OpcaoDoMenu OPCOES_DO_MENU[] = {
    {"1", "1 - Listar todos investimentos", verde, perguntar_e_listar},
    {"2", "2 - Editar investimento existente", amarelo, perguntar_e_editar},
    {"3", "3 - Excluir um investimento", vermelho, perguntar_e_excluir},
    {"4", "4 - Criar investimento", verde, perguntar_e_criar},
};

// Escreve o menu e devolve em *escolha a linha digitada. Status::erro se ela
// não é texto UTF-8 válido ou não coube na memória; fim_da_entrada no fim da
// entrada.
static Status apresentar_menu(std::string* escolha, std::string* erro) {
  separar_por_linha();
  for (const OpcaoDoMenu& opcao : OPCOES_DO_MENU) opcao.escrever_colorido(opcao.linha);
  std::string problema;
  if (!perguntar("Digite uma opção: ", escolha, &problema, erro)) return Status::fim_da_entrada;
  separar_por_linha();
  if (problema.empty()) return Status::ok;
  *erro = problema;
  return Status::erro;
}

// O ramo da escolha. Qualquer outra linha só traz o menu de volta, com o que
// se pode digitar.
static Status executar_escolha(const std::string& arquivo, const std::string& escolha, std::string* erro) {
  for (const OpcaoDoMenu& opcao : OPCOES_DO_MENU)
    if (escolha == opcao.tecla) return opcao.executar(arquivo, erro);
  escrever_dica("as opções são de " + std::string(OPCOES_DO_MENU[0].tecla) + " a " +
                std::string(std::end(OPCOES_DO_MENU)[-1].tecla) + "; para sair, " +
                std::string(descrever_fim_da_entrada()));
  return Status::ok;
}

// ===========================================================================
// O programa

// O fim do programa quando a entrada acaba: 1 se alguma ação da sessão
// terminou num erro (para que um script saiba que algo não foi feito), se a
// última ficou pela metade (explicada em `explicacao`) ou se a saída padrão
// falhou (a tela não chegou a quem a esperava); senão 0.
static int terminar(bool houve_erro, const std::string& explicacao) {
  // Termina a linha do prompt antes de tudo: o shell, ou a explicação, volta
  // numa linha limpa.
  escrever("\n");
  bool saida_escrita = descarregar_saida();
  if (!explicacao.empty()) relatar_erro(explicacao);
  if (saida_escrita) return houve_erro ? 1 : 0;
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

// A tela inicial e o laço do menu, até a entrada acabar. Devolve o código de
// saída.
static int conversar(const std::string& arquivo) {
  apresentar_programa();
  std::string erro;
  auto inicio = [&](std::string* erro_da_tela) { return terminar_passo(exibir_inicio(arquivo, erro_da_tela)); };
  if (executar_ou_abandonar_sem_memoria(inicio, &erro) != Status::ok) {
    relatar_erro(erro);
    escrever_dica("o arquivo não foi alterado. Se ele está errado, corrija-o no lugar indicado acima, ou "
                  "renomeie-o (por exemplo para " + escapar_nao_imprimiveis(arquivo) +
                  ".velho) para começar com uma lista vazia.");
    return 1;
  }
  avisar_se_nao_ha_arquivo(arquivo);
  bool houve_erro = false;
  for (;;) {
    // O fim puro e simples da entrada, no menu, não traz explicação; o que
    // deixou uma ação pela metade, sim, e conta como erro.
    std::string escolha, explicacao;
    Status status = apresentar_menu(&escolha, &explicacao);
    if (status == Status::ok)
      status = executar_ou_abandonar_sem_memoria(
          [&](std::string* erro_da_acao) { return executar_escolha(arquivo, escolha, erro_da_acao); }, &explicacao);
    bool falhou = status == Status::erro || !explicacao.empty();
    houve_erro = houve_erro || falhou;
    if (status == Status::fim_da_entrada) return terminar(houve_erro, explicacao);
    if (falhou) relatar_erro(explicacao);
  }
}

int executar_programa(int argc, char** argv) {
  if (std::string erro; !preparar_processo(&erro)) {
    relatar_erro(erro);  // se a saída de erros está aberta, alguém lê
    return 1;
  }
  // O arquivo de dados é este, no diretório de trabalho, se --arquivo não
  // der outro; a música fica sempre no diretório de trabalho.
  std::string arquivo = "investimentos.json";
  // Uma opção da linha de comando abandonada sem memória sai como um erro
  // qualquer, como uma ação do menu: o arquivo de dados só muda na troca
  // final, e um destino trocado fica como estava.
  std::optional<int> atendido;
  try {
    atendido = atender_argumentos(argc, argv, &arquivo);
  } catch (const std::bad_alloc&) {
    relatar_erro("memória insuficiente; nada foi alterado");
    return 1;
  }
  if (atendido) return *atendido;
  tocar_musica_de_fundo("1. Rarev Ivar.wav");
  int codigo = conversar(arquivo);
  parar_musica_de_fundo();
  return codigo;
}
