// COFRALI: o arquivo de dados no disco.
//
// Duas operações. Ler: percorrer os registros do arquivo, para as telas.
// Gravar: uma mudança aplicada como transação, nesta ordem:
//   1. abre o diretório do arquivo (links seguidos) e o trava: duas cópias do
//      programa nunca gravam ao mesmo tempo, e a segunda espera a primeira
//      (avisando, se a espera passa de um segundo); tudo o que segue é feito
//      em relação a esse diretório aberto;
//   2. limpa os temporários que uma gravação morta deixou;
//   3. abre o arquivo como ele está agora, que só vale se for um arquivo
//      comum, e lê e valida cada registro enquanto aplica a mudança e escreve
//      o resultado num temporário que só o dono pode ler;
//   4. confere que o usuário pode escrever no próprio arquivo, dá ao
//      temporário o dono, o grupo, o modo e os atributos do original e o leva
//      ao disco;
//   5. confere que o caminho ainda leva ao arquivo que foi lido, sem mudança
//      nenhuma, e troca um pelo outro; o diretório vai ao disco.
// Se o arquivo mudou por fora entre 3 e 5, a transação recomeça do 1 com o
// conteúdo novo, algumas vezes. Da trava obtida à trava solta, os pedidos de
// término (Ctrl+C, Ctrl+Z...) esperam: a gravação termina ou é desfeita, e só
// então o sinal chega, sem a trava na mão.
#include "app.h"

#include "app_sistema.h"
#include "utilidades.h"

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <new>

static std::string contexto(std::string_view acao) { return std::string(acao) + " '" + ARQUIVO_DADOS + "': "; }

// Uma gravação que falhou nunca chega ao arquivo: a mensagem diz isso também.
static std::string falha_ao_gravar(std::string_view motivo) {
  return contexto("gravando") + std::string(motivo) + "; o arquivo ficou como estava";
}

// O diretório de um caminho, com a barra final ("" para o diretório atual),
// e o nome que fica depois dela.
static std::string diretorio_de(const std::string& caminho) {
  size_t barra = caminho.find_last_of("/\\");
  return barra == std::string::npos ? std::string() : caminho.substr(0, barra + 1);
}

static std::string nome_de(const std::string& caminho) { return caminho.substr(diretorio_de(caminho).size()); }

// ===========================================================================
// Leitura
//
// Primeiro o leitor rápido, aos pedaços; se ele desiste, o geral lê o mesmo
// arquivo aberto inteiro e não entrega outra vez os registros que já foram
// entregues.

// Lê o arquivo inteiro, do começo, e o entrega ao leitor geral.
static bool ler_com_o_leitor_geral(int descritor, const VisitarGravado& visitar, std::string* erro) {
  Identidade aberto;
  if (!voltar_ao_comeco(descritor) || !identificar_aberto(descritor, &aberto)) {
    *erro = descrever_errno(errno);
    return false;
  }
  size_t tamanho = static_cast<size_t>(aberto.tamanho);
  char* buffer = obter_buffer_de_leitura(tamanho + simdjson::SIMDJSON_PADDING);
  if (buffer == nullptr) {
    *erro = descrever_errno(ENOMEM);
    return false;
  }
  size_t lidos = 0;
  while (lidos < tamanho) {
    ptrdiff_t n = ler_pedaco(descritor, buffer + lidos, tamanho - lidos);
    if (n < 0) {
      *erro = descrever_errno(errno);
      return false;
    }
    if (n == 0) break;  // o arquivo encolheu enquanto era lido
    lidos += static_cast<size_t>(n);
  }
  return decodificar_com_folga(buffer, lidos, tamanho + simdjson::SIMDJSON_PADDING, visitar, erro);
}

// Um arquivo que não começa com '[' (depois dos espaços e da marca de ordem
// de bytes) não pode ser uma lista: é recusado olhando só o começo, sem ler
// gigabytes para a memória. Devolve false com *erro nesse caso.
static bool comecar_como_lista(int descritor, std::string* erro) {
  char bloco[4096];
  bool primeiro = true;
  if (!voltar_ao_comeco(descritor)) {
    *erro = descrever_errno(errno);
    return false;
  }
  for (;;) {
    ptrdiff_t lidos = ler_pedaco(descritor, bloco, sizeof bloco);
    if (lidos < 0) {
      *erro = descrever_errno(errno);
      return false;
    }
    std::string_view trecho(bloco, static_cast<size_t>(lidos));
    if (primeiro && trecho.starts_with("\xef\xbb\xbf")) trecho.remove_prefix(3);
    primeiro = false;
    size_t inicio = trecho.find_first_not_of(" \t\r\n");
    if (lidos == 0 || inicio != std::string_view::npos)
      return descrever_comeco_que_nao_e_lista(lidos == 0 ? std::string_view() : trecho.substr(inicio), erro);
  }
}

// Entrega cada investimento do arquivo aberto, do começo.
static bool ler_e_entregar(int descritor, const VisitarGravado& visitar, std::string* erro) {
  if (!voltar_ao_comeco(descritor)) {
    *erro = descrever_errno(errno);
    return false;
  }
  size_t entregues;
  auto ler = [descritor](char* destino, size_t espaco) { return ler_pedaco(descritor, destino, espaco); };
  switch (percorrer_forma_canonica(ler, visitar, &entregues)) {
    case LeituraCanonica::aceita: return true;
    case LeituraCanonica::falha: *erro = descrever_errno(errno); return false;
    case LeituraCanonica::desvio: break;
  }
  if (entregues == 0 && !comecar_como_lista(descritor, erro)) return false;
  auto entregar_o_resto = [&](const Investimento& investimento, std::string_view como_gravado) {
    if (entregues > 0) --entregues;
    else visitar(investimento, como_gravado);
  };
  return ler_com_o_leitor_geral(descritor, entregar_o_resto, erro);
}

// Abre o arquivo de dados para ler. Devolve -1 com *erro explicado, ou -1 com
// *erro vazio quando ele não existe (a lista vazia).
static int abrir_arquivo_de_dados(std::string* erro) {
  int descritor = abrir_arquivo_comum(ARQUIVO_DADOS, erro);
  if (descritor < 0 && errno == ENOENT) erro->clear();
  return descritor;
}

static bool percorrer(const std::vector<const VisitarInvestimento*>& voltas, std::string* erro) {
  int descritor = abrir_arquivo_de_dados(erro);
  if (descritor < 0 && erro->empty()) return true;  // ainda não há investimentos
  bool lido = descritor >= 0;
  for (const VisitarInvestimento* visitar : voltas) {
    if (!lido) break;
    lido = ler_e_entregar(descritor, [visitar](const Investimento& investimento, std::string_view) {
      (*visitar)(investimento);
    }, erro);
  }
  if (descritor >= 0) fechar(descritor);
  if (!lido) *erro = contexto("lendo") + *erro;
  return lido;
}

bool percorrer_investimentos(const VisitarInvestimento& visitar, std::string* erro) {
  return percorrer({&visitar}, erro);
}

bool percorrer_investimentos_duas_vezes(const VisitarInvestimento& primeira, const VisitarInvestimento& segunda,
                                        std::string* erro) {
  return percorrer({&primeira, &segunda}, erro);
}

bool ler_investimentos_existentes(std::vector<Investimento>* investimentos, std::string* erro) {
  investimentos->clear();
  return percorrer_investimentos([&](const Investimento& investimento) { investimentos->push_back(investimento); },
                                 erro);
}

// ===========================================================================
// Gravação

namespace {
// O temporário em que a lista nova é escrita aos pedaços, à medida que é
// produzida: um arquivo grande não precisa existir inteiro em memória.
struct Temporario {
  std::string nome;
  int descritor = -1;
  std::string pedaco;  // o que ainda não foi ao disco
  int falha = 0;       // o errno da primeira falha de escrita, ou 0
};

// Uma tentativa de transação termina de um destes jeitos.
enum class Tentativa { gravada, sem_mudanca, erro, mudou_por_fora };

// Quem escreve o conteúdo novo no temporário, a partir do arquivo aberto (-1
// se ele não existe). Devolve gravada, sem_mudanca ou erro.
using Produzir = std::function<Tentativa(int original, Temporario* temporario, std::string* erro)>;

// O que a troca confere antes de cada tentativa.
struct Conferencia {
  const Diretorio* diretorio;
  const std::string* nome;
  const Identidade* lida;
};
}  // namespace

constexpr int TENTATIVAS = 5;

// Leva ao temporário o que se acumulou, quando já é bastante.
static void descarregar_temporario(Temporario* temporario, size_t limite = 1 << 20) {
  if (temporario->pedaco.size() < limite) return;
  if (temporario->falha == 0 && !escrever_tudo(temporario->descritor, temporario->pedaco)) temporario->falha = errno;
  temporario->pedaco.clear();
}

// Os temporários se chamam cofrali-<processo>.tmp, no diretório do arquivo:
// o nome é curto para caber ao lado de um alvo de nome longo, e diz de quem é.
static std::string nome_do_temporario(unsigned long processo) {
  return "cofrali-" + std::to_string(processo) + ".tmp";
}

// Apaga o que uma gravação morta deixou: só com a trava na mão (nenhuma outra
// cópia está gravando aqui) e só o temporário de um processo que não existe
// mais, ou com o número deste, que só pode ser de um morto que o usou antes.
static void limpar_temporarios_abandonados(const Diretorio& diretorio) {
  for (const std::string& nome : listar_nomes(diretorio, "cofrali-")) {
    if (!nome.ends_with(".tmp") || nome.size() > 22) continue;
    std::string numero = nome.substr(8, nome.size() - 12);
    if (numero.empty() || numero.find_first_not_of("0123456789") != std::string::npos) continue;
    unsigned long processo = std::stoul(numero);
    if (nome != nome_do_temporario(processo)) continue;  // zeros à esquerda: não é um nome nosso
    Identidade temporario;
    if (!identificar_no_diretorio(diretorio, nome, &temporario) || !temporario.existe) continue;
    if (processo == processo_atual() || !processo_vivo(processo, temporario)) apagar(diretorio, nome);
  }
}

static bool criar_temporario(const Diretorio& diretorio, Temporario* temporario, std::string* erro) {
  temporario->nome = nome_do_temporario(processo_atual());
  temporario->descritor = criar_exclusivo(diretorio, temporario->nome);
  if (temporario->descritor >= 0) return true;
  *erro = "não foi possível criar o arquivo temporário no diretório '" + diretorio.caminho +
          "': " + descrever_errno(errno);
  return false;
}

// Apaga o temporário de uma gravação que não terminou. Se ele não pode ser
// apagado (num diretório em que só se acrescenta, por exemplo), avisa: ele
// guarda uma cópia inteira dos dados.
static void descartar_temporario(const Diretorio& diretorio, Temporario* temporario) {
  if (temporario->descritor >= 0) fechar(temporario->descritor);
  temporario->descritor = -1;
  if (apagar(diretorio, temporario->nome) || errno == ENOENT) return;
  escrever_aviso("o arquivo temporário '" + diretorio.prefixo + temporario->nome +
                 "', com uma cópia dos dados, não pôde ser apagado: " + descrever_errno(errno) +
                 "; apague-o à mão");
}

// Termina o temporário: o resto do texto, dono, modo e atributos, disco. O
// que não pôde ser mantido do original vai para *aviso, a ser dito se a troca
// acontecer. Devolve false com errno preenchido se falhar.
static bool terminar_temporario(Temporario* temporario, int original, const Identidade& lida, std::string* aviso) {
  descarregar_temporario(temporario, 0);
  int falha = temporario->falha;
  if (falha == 0 && !dar_dono_e_modo(temporario->descritor, original, lida, aviso)) falha = errno;
  if (falha == 0 && !levar_ao_disco(temporario->descritor)) falha = errno;
  fechar(temporario->descritor);
  temporario->descritor = -1;
  errno = falha;
  return falha == 0;
}

// Confere, com o temporário pronto, que o caminho ainda leva ao arquivo que
// foi lido, no diretório travado, e que ele não mudou.
static bool ainda_e_o_que_foi_lido(void* contexto_da_troca) {
  const Conferencia& conferencia = *static_cast<const Conferencia*>(contexto_da_troca);
  Identidade pelo_caminho, no_diretorio;
  if (!identificar_caminho(ARQUIVO_DADOS, &pelo_caminho) ||
      !identificar_no_diretorio(*conferencia.diretorio, *conferencia.nome, &no_diretorio))
    return false;
  if (!conferencia.lida->existe) return !pelo_caminho.existe && !no_diretorio.existe;
  return mesma_versao(no_diretorio, *conferencia.lida) && mesma_versao(pelo_caminho, *conferencia.lida);
}

// Do temporário ao arquivo trocado, com a trava na mão e o original aberto
// (fechado aqui, antes da troca, e -1 em *original depois disso).
static Tentativa escrever_e_trocar(const Produzir& produzir, const Diretorio& diretorio, const std::string& nome,
                                   int* original, const Identidade& lida, Temporario* temporario, std::string* erro) {
  Tentativa produzido = produzir(*original, temporario, erro);
  if (produzido != Tentativa::gravada) return produzido;
  // Trocar pede só o diretório; um arquivo que o usuário não pode escrever
  // não é trocado (root pode, como em qualquer editor).
  if (lida.existe && !pode_escrever(diretorio, nome)) {
    *erro = falha_ao_gravar(errno == EACCES || errno == EPERM ? "o arquivo é somente leitura para este usuário"
                                                              : descrever_errno(errno));
    return Tentativa::erro;
  }
  std::string metadados;
  if (!terminar_temporario(temporario, *original, lida, &metadados)) {
    *erro = falha_ao_gravar(descrever_errno(errno));
    return Tentativa::erro;
  }
  // A versão é conferida pelo caminho, e o Windows não troca um arquivo que
  // o próprio processo tem aberto: o original não serve para mais nada.
  if (*original >= 0) fechar(*original);
  *original = -1;
  Conferencia conferencia{&diretorio, &nome, &lida};
  switch (trocar_arquivo(diretorio, temporario->nome, nome, lida.existe, ainda_e_o_que_foi_lido, &conferencia)) {
    case Troca::trocado: break;
    case Troca::mudou_por_fora: return Tentativa::mudou_por_fora;
    case Troca::falhou: *erro = falha_ao_gravar(descrever_errno(errno)); return Tentativa::erro;
  }
  if (!metadados.empty()) escrever_aviso(contexto("gravando") + metadados);
  if (lida.ligacoes > 1)
    escrever_aviso(contexto("gravando") + "o arquivo tinha outros nomes (links físicos), que continuam com o "
                   "conteúdo de antes: só este nome tem o novo");
  if (!sincronizar_diretorio(diretorio))
    escrever_aviso(contexto("gravando") + "a mudança foi feita, mas o diretório não foi levado ao disco (" +
                   descrever_errno(errno) + "): ela pode se perder se o computador desligar agora");
  return Tentativa::gravada;
}

// Com a trava do diretório na mão (e os pedidos de término segurados): abre
// o arquivo, produz o temporário e troca.
static Tentativa tentar_com_trava(const Produzir& produzir, const Diretorio& diretorio, const std::string& nome,
                                  std::string* erro) {
  limpar_temporarios_abandonados(diretorio);
  int original = abrir_no_diretorio(diretorio, nome, erro);
  if (original < 0 && errno == ELOOP) return Tentativa::mudou_por_fora;  // virou um link enquanto esperava
  if (original < 0 && errno != ENOENT) {
    *erro = contexto("lendo") + *erro;
    return Tentativa::erro;
  }
  // O arquivo aberto tem de ser o que o caminho do usuário nomeia agora.
  Identidade lida, pelo_caminho;
  if ((original >= 0 && !identificar_aberto(original, &lida)) || !identificar_caminho(ARQUIVO_DADOS, &pelo_caminho)) {
    *erro = contexto("lendo") + descrever_errno(errno);
    if (original >= 0) fechar(original);
    return Tentativa::erro;
  }
  if (!mesmo_arquivo(lida, pelo_caminho)) {
    if (original >= 0) fechar(original);
    return Tentativa::mudou_por_fora;
  }

  Temporario temporario;
  Tentativa resultado;
  if (!criar_temporario(diretorio, &temporario, erro)) {
    *erro = falha_ao_gravar(*erro);
    resultado = Tentativa::erro;
  } else {
    try {
      resultado = escrever_e_trocar(produzir, diretorio, nome, &original, lida, &temporario, erro);
    } catch (const std::bad_alloc&) {
      *erro = falha_ao_gravar(descrever_errno(ENOMEM));
      resultado = Tentativa::erro;
    }
    if (resultado != Tentativa::gravada) descartar_temporario(diretorio, &temporario);
  }
  if (original >= 0) fechar(original);
  return resultado;
}

static void avisar_espera(unsigned long processo) {
  std::string quem = processo != 0 ? " (processo " + std::to_string(processo) + ")" : "";
  escrever_aviso("outra cópia do programa" + quem + " está gravando '" + ARQUIVO_DADOS +
                 "'; esperando ela terminar (Ctrl+C desiste sem gravar nada)");
}

// Abre e trava o diretório em que o arquivo de dados de verdade (links
// seguidos) está, e diz o nome dele lá. Devolve false com *erro, ou true com
// *nome vazio se, enquanto esperava a trava, o link passou a outro diretório.
static bool travar_o_diretorio_do_arquivo(Diretorio* diretorio, std::string* nome, std::string* erro) {
  std::string destino;
  if (!resolver_links(ARQUIVO_DADOS, &destino)) {
    *erro = falha_ao_gravar(descrever_errno(errno));
    return false;
  }
  if (!abrir_diretorio(diretorio_de(destino), diretorio) || !travar_diretorio(diretorio, avisar_espera)) {
    *erro = falha_ao_gravar("não foi possível travar o diretório '" + diretorio->caminho +
                            "' contra outra cópia do programa: " + descrever_errno(errno));
    return false;
  }
  std::string depois;
  Identidade travado, agora;
  if (resolver_links(ARQUIVO_DADOS, &depois) && identificar_diretorio(*diretorio, &travado) &&
      identificar_caminho(diretorio_de(depois).empty() ? "." : diretorio_de(depois), &agora) &&
      mesmo_arquivo(travado, agora))
    *nome = nome_de(depois);
  else
    nome->clear();
  return true;
}

// A transação inteira, com as novas tentativas quando o arquivo muda por fora.
static Gravacao gravar_com_transacao(const Produzir& produzir, std::string* erro) {
  for (int tentativa = 0; tentativa < TENTATIVAS; ++tentativa) {
    Diretorio diretorio;
    std::string nome;
    bool travado = travar_o_diretorio_do_arquivo(&diretorio, &nome, erro);
    Tentativa resultado = Tentativa::erro;
    if (travado) resultado = nome.empty() ? Tentativa::mudou_por_fora : tentar_com_trava(produzir, diretorio, nome, erro);
    fechar_diretorio(&diretorio);
    if (travado) soltar_sinais();  // um Ctrl+C ou Ctrl+Z que chegou no meio vale agora
    switch (resultado) {
      case Tentativa::gravada: return Gravacao::gravada;
      case Tentativa::sem_mudanca: return Gravacao::sem_mudanca;
      case Tentativa::erro: return Gravacao::erro;
      case Tentativa::mudou_por_fora: break;
    }
  }
  *erro = contexto("gravando") + "o arquivo mudou por fora " + std::to_string(TENTATIVAS) +
          " vezes seguidas enquanto era gravado; nada foi alterado";
  return Gravacao::erro;
}

// Aplica a mudança a cada registro lido do original e escreve o resultado.
static Tentativa aplicar(const Mudanca& mudanca, int original, Temporario* temporario, std::string* erro) {
  if (mudanca.recomecar) mudanca.recomecar();
  bool mudou = false, falhou = false, algum = false;
  std::optional<int64_t> maior_id;
  Investimento alterado;
  temporario->pedaco.assign(1, '[');  // com um literal, o g++ 12 acusa um -Wrestrict falso
  auto visitar = [&](const Investimento& investimento, std::string_view como_gravado) {
    if (falhou) return;
    Efeito efeito = mudanca.mudar ? mudanca.mudar(investimento, &alterado, erro) : Efeito::manter;
    if (efeito == Efeito::falhar) {
      falhou = true;
      return;
    }
    if (efeito == Efeito::tirar) {
      mudou = true;
      return;
    }
    const Investimento& fica = efeito == Efeito::alterar ? alterado : investimento;
    if (efeito == Efeito::manter && !como_gravado.empty()) {
      if (algum) temporario->pedaco.append(", ");
      temporario->pedaco.append(como_gravado);
    } else {
      acrescentar_investimento_json(&temporario->pedaco, fica, !algum);
    }
    mudou = mudou || efeito == Efeito::alterar;
    algum = true;
    maior_id = std::max(maior_id.value_or(fica.id), fica.id);
    descarregar_temporario(temporario);
  };
  if (original >= 0 && !ler_e_entregar(original, visitar, erro)) {
    *erro = contexto("lendo") + *erro;
    return Tentativa::erro;
  }
  if (falhou) return Tentativa::erro;
  if (mudanca.acrescentar) {
    Investimento novo;
    if (!mudanca.acrescentar(maior_id, &novo, erro)) return Tentativa::erro;
    acrescentar_investimento_json(&temporario->pedaco, novo, !algum);
    mudou = true;
  }
  temporario->pedaco.push_back(']');
  return mudou ? Tentativa::gravada : Tentativa::sem_mudanca;
}

Gravacao gravar_mudanca(const Mudanca& mudanca, std::string* erro) {
  return gravar_com_transacao(
      [&](int original, Temporario* temporario, std::string* erro_da_vez) {
        return aplicar(mudanca, original, temporario, erro_da_vez);
      },
      erro);
}

bool salvar_alteracoes(const std::vector<Investimento>& investimentos, std::string* erro) {
  auto escrever_lista = [&](int, Temporario* temporario, std::string*) {
    temporario->pedaco.assign(1, '[');
    for (size_t i = 0; i < investimentos.size(); ++i) {
      acrescentar_investimento_json(&temporario->pedaco, investimentos[i], i == 0);
      descarregar_temporario(temporario);
    }
    temporario->pedaco.push_back(']');
    return Tentativa::gravada;
  };
  return gravar_com_transacao(escrever_lista, erro) == Gravacao::gravada;
}

bool criar_investimentos_inciais(std::string* erro) {
  const std::vector<Investimento> exemplos = {
      {1, "celular", 1500, {}}, {2, "geladeira", 1300, {}},      {3, "notebook", 3500, {}},
      {4, "IPhone", 7000, {}},  {5, "Placa de Video", 1200, {}}, {6, "PS5", 4999, {}},
  };
  return salvar_alteracoes(exemplos, erro);
}
