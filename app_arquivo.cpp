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
#include "app_arquivo.h"

#include "app_json.h"
#include "app_sistema.h"
#include "app_texto.h"
#include "app_versoes.h"
#include "utilidades.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

// "lendo 'investimentos.json': ", o começo de toda mensagem sobre o arquivo.
static std::string contexto(std::string_view acao, const std::string& caminho) {
  return std::string(acao) + " " + citar_caminho(caminho) + ": ";
}

// Uma gravação que falhou nunca chega ao arquivo: a mensagem diz isso também.
static std::string falha_ao_gravar(const std::string& caminho, std::string_view motivo) {
  return contexto("gravando", caminho) + std::string(motivo) + "; o arquivo ficou como estava";
}

// O nome que fica depois do diretório.
static std::string nome_de(const std::string& caminho) { return caminho.substr(diretorio_de(caminho).size()); }

// ===========================================================================
// Leitura
//
// O que os bytes querem dizer é da forma escrita (ler_registros, app_json):
// aqui só se diz de onde eles vêm, o arquivo aberto.

// Os bytes do arquivo aberto, como a leitura os pede.
// O erro do último pedido ao sistema que falhou fica em *falha, para
// explicar_falha.
static ArquivoParaLer arquivo_aberto(int descritor, Erro* falha) {
  ArquivoParaLer arquivo;
  arquivo.ler = [descritor, falha](char* destino, size_t espaco) -> ptrdiff_t {
    size_t lidos = 0;
    *falha = sistema().ler_pedaco(descritor, destino, espaco, &lidos);
    return *falha ? -1 : static_cast<ptrdiff_t>(lidos);
  };
  arquivo.ler_no_deslocamento = [descritor, falha](char* destino, size_t espaco, int64_t deslocamento) -> ptrdiff_t {
    size_t lidos = 0;
    *falha = sistema().ler_no_deslocamento(descritor, destino, espaco, deslocamento, &lidos);
    return *falha ? -1 : static_cast<ptrdiff_t>(lidos);
  };
  arquivo.voltar_ao_comeco = [descritor, falha] { return !(*falha = sistema().voltar_ao_comeco(descritor)); };
  arquivo.medir = [descritor, falha]() -> int64_t {
    Identidade aberto;
    *falha = sistema().identificar_aberto(descritor, &aberto);
    return *falha ? -1 : aberto.tamanho;
  };
  arquivo.obter_memoria = [falha](size_t tamanho) {
    char* buffer = obter_buffer_de_leitura(tamanho);
    if (buffer == nullptr) *falha = Erro{ENOMEM, {}};
    return buffer;
  };
  arquivo.explicar_falha = [falha] { return descrever(*falha); };
  return arquivo;
}

// Entrega cada investimento do arquivo aberto, do começo.
static bool ler_e_entregar(int descritor, const VisitarGravado& visitar, std::string* erro) {
  Erro falha;
  return ler_registros(arquivo_aberto(descritor, &falha), visitar, erro);
}

// O mesmo, em partes (app_partes.h).
static bool ler_e_entregar_em_partes(int descritor, const std::vector<const LeituraEmPartes*>& passadas,
                                     std::string* erro) {
  // Uma vista do arquivo para cada parte: cada uma guarda a sua falha.
  Erro falhas[PARTES];
  ArquivoParaLer arquivos[PARTES];
  for (int parte = 0; parte < PARTES; ++parte) arquivos[parte] = arquivo_aberto(descritor, &falhas[parte]);
  return ler_registros_em_partes(arquivos, passadas, erro);
}

// Abre o arquivo dos investimentos para ler; false, com *erro, se ele não
// pode ser aberto. Um arquivo que não existe é a lista vazia: *descritor fica
// fechado, sem erro.
static bool abrir_para_percorrer(const std::string& caminho, Descritor* descritor, std::string* erro) {
  Erro falha = abrir_arquivo_comum(caminho, descritor);
  if (!falha || falha.numero == ENOENT) return true;
  *erro = contexto("lendo", caminho) + descrever(falha);
  return false;
}

bool percorrer_investimentos(const std::string& caminho, const VisitarInvestimento& visitar, std::string* erro) {
  Descritor descritor;
  if (!abrir_para_percorrer(caminho, &descritor, erro)) return false;
  if (!descritor.aberto()) return true;  // ainda não há investimentos
  auto entregar = [&visitar](Investimento& investimento, std::string_view) { visitar(investimento); };
  if (ler_e_entregar(descritor.numero, entregar, erro)) return true;
  *erro = contexto("lendo", caminho) + *erro;
  return false;
}

bool percorrer_investimentos_em_partes(const std::string& caminho,
                                       const std::vector<const LeituraEmPartes*>& passadas, std::string* erro) {
  Descritor descritor;
  if (!abrir_para_percorrer(caminho, &descritor, erro)) return false;
  if (!descritor.aberto()) {
    // Cada passada pela lista vazia só começa e acaba.
    for (const LeituraEmPartes* passada : passadas)
      if (passada->comecar) passada->comecar();
    return true;
  }
  if (ler_e_entregar_em_partes(descritor.numero, passadas, erro)) return true;
  *erro = contexto("lendo", caminho) + *erro;
  return false;
}

// ===========================================================================
// Gravação

namespace {
// O temporário em que a lista nova é escrita aos pedaços, à medida que é
// produzida: um arquivo grande não precisa existir inteiro em memória.
struct Temporario {
  std::string nome;
  Descritor descritor;
  ListaEscrita escrita;    // o que ainda não foi escrito
  Erro falha;              // a primeira falha de escrita
  int64_t escritos = 0;    // os bytes já escritos
  int64_t adiantados = 0;  // os que já começaram a ir ao disco
};

// Uma tentativa da transação termina num destes: os três de uma gravação,
// ou o arquivo que mudou por fora e pede outra tentativa.
enum class FimDaTentativa { gravada, sem_mudanca, erro, mudou_por_fora };

// Uma transação em andamento: o caminho pedido e, com a trava na mão, o
// diretório travado e o nome do arquivo de verdade dentro dele.
struct Transacao {
  const std::string& caminho;
  Diretorio diretorio;
  std::string nome;
  Identidade lida;         // o arquivo como foi aberto e lido
  VersaoGuardada versao;   // o que ele era, guardado para desfazer
  std::string sem_versao;  // por que a versão não pôde ser guardada
  // Os avisos da gravação, ditos só depois de soltar a trava e os sinais:
  // escrever num terminal pode parar o processo (SIGTTOU), e ele não pode
  // parar com a trava na mão.
  std::vector<std::string> avisos;
};
}  // namespace

constexpr int TENTATIVAS = 5;

constexpr size_t BASTANTE = 1 << 20;

// A cada tanto escrito no temporário, o sistema começa a levá-lo ao disco
// enquanto o resto é lido e escrito: no fim, a espera pelo disco é só a do
// último trecho, e não a do arquivo inteiro.
constexpr int64_t ADIANTAR_A_CADA = int64_t{8} << 20;

static void escrever_no_temporario(Temporario* temporario, std::string_view texto) {
  if (temporario->falha) return;
  temporario->falha = sistema().escrever_tudo(temporario->descritor.numero, texto);
  temporario->escritos += static_cast<int64_t>(texto.size());
  if (temporario->escritos - temporario->adiantados < ADIANTAR_A_CADA) return;
  sistema().adiantar_ao_disco(temporario->descritor.numero, temporario->adiantados,
                              temporario->escritos - temporario->adiantados);
  temporario->adiantados = temporario->escritos;
}

// Leva ao temporário o que se acumulou, quando já é bastante.
static void descarregar_temporario(Temporario* temporario, size_t limite = BASTANTE) {
  std::string& texto = temporario->escrita.texto;
  if (texto.size() < limite) return;
  escrever_no_temporario(temporario, texto);
  texto.clear();
}

// Um registro que já está na forma escrita vai para o temporário como está.
// Um grande (o nome de megabytes de um arquivo editado à mão) vai direto da
// leitura para o disco: uma cópia dele em memória dobraria o que a gravação
// pede.
static void acrescentar_gravado(Temporario* temporario, std::string_view como_gravado) {
  if (como_gravado.size() < BASTANTE) {
    acrescentar_registro_gravado(&temporario->escrita, como_gravado);
    return;
  }
  acrescentar_registro_gravado(&temporario->escrita, {});  // só o que separa do anterior
  descarregar_temporario(temporario, 0);
  escrever_no_temporario(temporario, como_gravado);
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
  for (const std::string& nome : sistema().listar_nomes(diretorio, "cofrali-")) {
    if (!nome.ends_with(".tmp") || nome.size() > 22) continue;
    std::string numero = nome.substr(8, nome.size() - 12);
    if (numero.empty() || numero.find_first_not_of("0123456789") != std::string::npos) continue;
    unsigned long processo = std::stoul(numero);
    if (nome != nome_do_temporario(processo)) continue;  // zeros à esquerda: não é um nome nosso
    Identidade temporario;
    if (sistema().identificar_no_diretorio(diretorio, nome, &temporario) || !temporario.existe) continue;
    // Um que não pode ser apagado fica para a próxima limpeza.
    if (processo == processo_atual() || !sistema().processo_vivo(processo, temporario))
      (void)sistema().apagar(diretorio, nome);
  }
}

static bool criar_temporario(const Diretorio& diretorio, bool original_existe, Temporario* temporario,
                             std::string* erro) {
  temporario->nome = nome_do_temporario(processo_atual());
  Erro falha = sistema().criar_exclusivo(diretorio, temporario->nome, !original_existe, &temporario->descritor);
  if (!falha) return true;
  *erro = "não foi possível criar o arquivo temporário no diretório " + citar_caminho(diretorio.caminho) +
          ": " + descrever(falha);
  return false;
}

// Apaga o temporário de uma gravação que não terminou. Se ele não pode ser
// apagado (num diretório em que só se acrescenta, por exemplo), avisa: ele
// guarda uma cópia inteira dos dados.
static void descartar_temporario(const Diretorio& diretorio, Temporario* temporario,
                                 std::vector<std::string>* avisos) {
  temporario->descritor.fechar_agora();
  Erro falha = sistema().apagar(diretorio, temporario->nome);
  if (!falha || falha.numero == ENOENT) return;
  avisos->push_back("o arquivo temporário " + citar_caminho(diretorio.prefixo + temporario->nome) +
                 ", com uma cópia dos dados, não pôde ser apagado: " + descrever(falha) + "; apague-o à mão");
}

// Termina o temporário: o resto do texto, dono, modo e atributos, disco. O
// que não pôde ser mantido do original vai para *aviso, a ser dito se a troca
// acontecer.
static Erro terminar_temporario(Temporario* temporario, int original, const Identidade& lida, std::string* aviso) {
  descarregar_temporario(temporario, 0);
  Erro falha = std::move(temporario->falha);
  if (!falha) falha = sistema().dar_dono_e_modo(temporario->descritor.numero, original, lida, aviso);
  if (!falha) falha = sistema().levar_ao_disco(temporario->descritor.numero);
  temporario->descritor.fechar_agora();
  return falha;
}

// Confere, com o temporário pronto, que o caminho ainda leva ao arquivo que
// foi lido, no diretório travado, e que ele não mudou.
static bool ainda_e_o_que_foi_lido(const Transacao& transacao) {
  Identidade pelo_caminho, no_diretorio;
  if (sistema().identificar_caminho(transacao.caminho, &pelo_caminho) ||
      sistema().identificar_no_diretorio(transacao.diretorio, transacao.nome, &no_diretorio))
    return false;
  if (!transacao.lida.existe) return !pelo_caminho.existe && !no_diretorio.existe;
  return mesma_versao(no_diretorio, transacao.lida) && mesma_versao(pelo_caminho, transacao.lida);
}

// Escreve no temporário, byte a byte, a versão guardada que a mudança
// restaura, depois de lê-la inteira como uma lista de investimentos (uma
// versão estragada à mão não toma o lugar do arquivo).
static FimDaTentativa restaurar_versao(const Transacao& transacao, const Mudanca& mudanca, Temporario* temporario,
                                       std::string* erro) {
  Diretorio versoes;
  const std::string caminho =
      transacao.diretorio.prefixo + nomear_diretorio_de_versoes(transacao.nome) + "/" + *mudanca.restaurar;
  Descritor versao;
  Erro falha = sistema().abrir_subdiretorio(transacao.diretorio, nomear_diretorio_de_versoes(transacao.nome), false,
                                            &versoes);
  if (!falha) falha = sistema().abrir_no_diretorio(versoes, *mudanca.restaurar, &versao);
  fechar_diretorio(&versoes);
  if (falha) *erro = descrever(falha);
  bool lida = !falha && ler_e_entregar(versao.numero, [&](Investimento& investimento, std::string_view) {
    if (mudanca.ver_restaurado) mudanca.ver_restaurado(investimento);
  }, erro);
  auto copiar = [temporario](std::string_view pedaco) {
    temporario->escrita.texto.append(pedaco);
    descarregar_temporario(temporario);
    return Erro{};
  };
  if (lida) {
    if (Erro copia = copiar_aos_pedacos(versao.numero, copiar)) {
      *erro = descrever(copia);
      lida = false;
    }
  }
  if (lida) return FimDaTentativa::gravada;
  *erro = contexto("lendo", caminho) + *erro;
  return FimDaTentativa::erro;
}

// Sem `mudar`, ou com `pode_mudar`, o original é copiado em partes: cada
// parte junta os registros de um pedaço como estão no arquivo, e eles vão
// para o temporário de uma vez, na vez do pedaço. Onde a leitura vai na ordem
// (um arquivo pequeno, fora da forma escrita, ou desde um registro que
// `pode_mudar` separa), cada investimento vai para `na_ordem`, que aplica a
// mudança.
namespace {
struct alignas(64) CopiaDaParte {
  ListaEscrita escrita;
  std::optional<int64_t> maior_id;
};
}  // namespace

static bool copiar_em_partes(int original, const Mudanca& mudanca, Temporario* temporario,
                             const VisitarGravado& na_ordem, std::optional<int64_t>* maior_id, std::string* erro) {
  CopiaDaParte partes[PARTES];
  LeituraEmPartes copiar;
  copiar.nomes_por_pedaco = 0;  // vai o texto gravado, que o leitor conferiu
  visitar_em_cada_parte(&copiar, [&](int parte, Investimento& investimento, std::string_view como_gravado) {
    acrescentar_registro_gravado(&partes[parte].escrita, como_gravado);
    partes[parte].maior_id = std::max(partes[parte].maior_id.value_or(investimento.id), investimento.id);
  });
  copiar.fechar_pedaco = [&](int parte) {
    CopiaDaParte& copia = partes[parte];
    // Um pedaço cujo primeiro registro já vai na ordem não tem nada aqui.
    if (copia.escrita.algum) {
      acrescentar_registro_gravado(&temporario->escrita, {});  // só o que separa do anterior
      descarregar_temporario(temporario, 0);
      escrever_no_temporario(temporario, copia.escrita.texto);
    }
    if (copia.maior_id) *maior_id = std::max(maior_id->value_or(*copia.maior_id), *copia.maior_id);
    copia.escrita.texto.clear();
    copia.escrita.algum = false;
    copia.maior_id.reset();
  };
  copiar.so_na_ordem = mudanca.pode_mudar;
  copiar.visitar_na_ordem = na_ordem;
  return ler_e_entregar_em_partes(original, {&copiar}, erro);
}

// Aplica a mudança a cada registro lido do original (-1 se ele não existe)
// e escreve o resultado no temporário.
static FimDaTentativa aplicar(const Transacao& transacao, const Mudanca& mudanca, int original,
                              Temporario* temporario, std::string* erro) {
  if (mudanca.recomecar) mudanca.recomecar();
  temporario->escrita = {};
  if (mudanca.restaurar) return restaurar_versao(transacao, mudanca, temporario, erro);
  ListaEscrita* escrita = &temporario->escrita;
  abrir_lista(escrita);
  if (mudanca.substituir) {
    for (const Investimento& investimento : *mudanca.substituir) {
      acrescentar_investimento_json(escrita, investimento);
      descarregar_temporario(temporario);
    }
    fechar_lista(escrita);
    return FimDaTentativa::gravada;
  }
  bool mudou = false, falhou = false;
  std::optional<int64_t> maior_id;
  Investimento proprio;
  Investimento& alterado = mudanca.alterado != nullptr ? *mudanca.alterado : proprio;
  // Um registro de megabytes vai para o temporário aos pedaços, sem existir
  // inteiro na forma escrita.
  auto entregar = [temporario] { descarregar_temporario(temporario); };
  auto visitar = [&](Investimento& investimento, std::string_view como_gravado) {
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
    if (efeito == Efeito::manter && !como_gravado.empty())
      acrescentar_gravado(temporario, como_gravado);
    else
      acrescentar_investimento_json(escrita, fica, entregar);
    mudou = mudou || efeito == Efeito::alterar;
    maior_id = std::max(maior_id.value_or(fica.id), fica.id);
    descarregar_temporario(temporario);
  };
  bool lido = original < 0 || (mudanca.mudar && !mudanca.pode_mudar
                                  ? ler_e_entregar(original, visitar, erro)
                                  : copiar_em_partes(original, mudanca, temporario, visitar, &maior_id, erro));
  if (!lido) {
    *erro = contexto("lendo", transacao.caminho) + *erro;
    return FimDaTentativa::erro;
  }
  if (falhou) return FimDaTentativa::erro;
  if (mudanca.acrescentar) {
    Investimento novo;
    if (!mudanca.acrescentar(maior_id, &novo, erro)) return FimDaTentativa::erro;
    acrescentar_investimento_json(escrita, novo);
    mudou = true;
  }
  if (mudanca.acrescentar_varios) {
    auto por_no_fim = [&](const Investimento& novo) {
      acrescentar_investimento_json(escrita, novo);
      mudou = true;
      descarregar_temporario(temporario);
    };
    if (!mudanca.acrescentar_varios(maior_id, por_no_fim, erro)) return FimDaTentativa::erro;
  }
  fechar_lista(escrita);
  return mudou ? FimDaTentativa::gravada : FimDaTentativa::sem_mudanca;
}

// Por que a troca não aconteceu. Um arquivo montado por cima (um contêiner)
// dá EBUSY, que por si só diria "em uso por outro programa".
static std::string explicar_troca_recusada(const Transacao& transacao, const Erro& erro) {
  if (erro.numero == EBUSY && sistema().eh_ponto_de_montagem(transacao.diretorio, transacao.nome))
    return citar_caminho(transacao.diretorio.prefixo + transacao.nome) +
           " é um ponto de montagem (um arquivo montado por cima de outro, como num contêiner), e um ponto de "
           "montagem não pode ser trocado por um arquivo novo";
  return descrever(erro);
}

// Do temporário ao arquivo trocado, com a trava na mão e o original aberto
// (fechado aqui, antes da troca).
static FimDaTentativa escrever_e_trocar(Transacao* transacao, const Mudanca& mudanca, Descritor* original,
                                        Temporario* temporario, std::string* erro) {
  FimDaTentativa produzido = aplicar(*transacao, mudanca, original->numero, temporario, erro);
  if (produzido != FimDaTentativa::gravada) return produzido;
  // Trocar pede só o diretório; um arquivo que o usuário não pode escrever
  // não é trocado (root pode, como em qualquer editor).
  if (Erro falha = transacao->lida.existe ? sistema().pode_escrever(transacao->diretorio, transacao->nome) : Erro{}) {
    if (falha.numero == ENOENT) return FimDaTentativa::mudou_por_fora;  // apagado por fora enquanto era lido
    *erro = falha_ao_gravar(transacao->caminho, falha.numero == EACCES || falha.numero == EPERM
                                                    ? "o arquivo é somente leitura para este usuário"
                                                    : descrever(falha));
    return FimDaTentativa::erro;
  }
  std::string metadados;
  if (Erro falha = terminar_temporario(temporario, original->numero, transacao->lida, &metadados)) {
    *erro = falha_ao_gravar(transacao->caminho, descrever(falha));
    return FimDaTentativa::erro;
  }
  // A versão é conferida pelo caminho, e o Windows não troca um arquivo que
  // o próprio processo tem aberto: o original não serve para mais nada.
  original->fechar_agora();
  Troca troca = sistema().trocar_arquivo(transacao->diretorio, temporario->nome, transacao->nome,
                                         transacao->lida.existe, [&] { return ainda_e_o_que_foi_lido(*transacao); });
  switch (troca.fim) {
    case Troca::trocado: break;
    case Troca::mudou_por_fora: return FimDaTentativa::mudou_por_fora;
    case Troca::falhou:
      *erro = falha_ao_gravar(transacao->caminho, explicar_troca_recusada(*transacao, troca.erro));
      return FimDaTentativa::erro;
  }
  const std::string gravando = contexto("gravando", transacao->caminho);
  std::vector<std::string>& avisos = transacao->avisos;
  if (!metadados.empty()) avisos.push_back(gravando + metadados);
  if (!transacao->sem_versao.empty())
    avisos.push_back(gravando + transacao->sem_versao + "; a mudança foi feita, mas não poderá ser desfeita");
  // O nome que a versão guardada deu ao arquivo é nosso, não um link de outro.
  if (transacao->lida.ligacoes - (transacao->versao.ligada ? 1 : 0) > 1)
    avisos.push_back(gravando + "o arquivo tinha outros nomes (links físicos), que continuam com o conteúdo de "
                     "antes: só este nome tem o novo");
  if (Erro falha = sistema().sincronizar_diretorio(transacao->diretorio))
    avisos.push_back(gravando + "a mudança foi feita, mas o diretório não foi levado ao disco (" + descrever(falha) +
                     "): ela pode se perder se o computador desligar agora");
  return FimDaTentativa::gravada;
}

// Um diretório imutável ou em que só se acrescenta (chattr) recusa a troca
// e não deixa apagar o temporário; um arquivo assim não pode ser trocado.
// Visto antes de escrever qualquer coisa, a recusa não deixa nada para trás.
static std::string explicar_bloqueio(const Transacao& transacao, int original) {
  const std::string diretorio = "o diretório " + citar_caminho(transacao.diretorio.caminho);
  switch (sistema().ver_bloqueio_do_diretorio(transacao.diretorio)) {
    case Bloqueio::imutavel: return diretorio + " é imutável (chattr +i): nada nele pode ser criado nem trocado";
    case Bloqueio::so_acrescentar:
      return diretorio + " só aceita acréscimos (chattr +a): um arquivo nele não pode ser trocado por outro";
    case Bloqueio::nenhum: break;
  }
  switch (original >= 0 ? sistema().ver_bloqueio_do_arquivo(original) : Bloqueio::nenhum) {
    case Bloqueio::imutavel: return "o arquivo é imutável (chattr +i): ninguém o muda enquanto o atributo estiver lá";
    case Bloqueio::so_acrescentar:
      return "o arquivo só aceita acréscimos (chattr +a), e gravar uma mudança o substitui por inteiro";
    case Bloqueio::nenhum: break;
  }
  return "";
}

// Com a trava do diretório na mão (e os pedidos de término segurados): abre
// o arquivo, produz o temporário e troca.
static FimDaTentativa tentar_com_trava(Transacao* transacao, const Mudanca& mudanca, std::string* erro) {
  limpar_temporarios_abandonados(transacao->diretorio);
  Descritor original;
  // Se não existe, a lista vazia.
  if (Erro falha = sistema().abrir_no_diretorio(transacao->diretorio, transacao->nome, &original);
      falha && falha.numero != ENOENT) {
    if (falha.numero == ELOOP) return FimDaTentativa::mudou_por_fora;  // virou um link enquanto esperava
    *erro = contexto("lendo", transacao->caminho) + descrever(falha);
    return FimDaTentativa::erro;
  }
  if (std::string bloqueio = explicar_bloqueio(*transacao, original.numero); !bloqueio.empty()) {
    *erro = falha_ao_gravar(transacao->caminho, bloqueio);
    return FimDaTentativa::erro;
  }
  // O que pode vir a ser substituído fica como versão, para desfazer, antes
  // de ser lido e identificado: o link da versão muda a data de mudança do
  // arquivo, e qualquer mudança por fora depois dele ainda é vista na
  // conferência antes da troca. Sem a versão, a mudança ainda acontece,
  // com um aviso; a versão de uma tentativa que não trocou é tirada.
  guardar_versao(transacao->diretorio, transacao->nome, original.numero, &transacao->versao,
                 &transacao->sem_versao);
  // O arquivo aberto tem de ser o que o caminho pedido nomeia agora.
  Identidade pelo_caminho;
  transacao->lida = {};
  Erro falha = original.aberto() ? sistema().identificar_aberto(original.numero, &transacao->lida) : Erro{};
  if (!falha) falha = sistema().identificar_caminho(transacao->caminho, &pelo_caminho);
  if (falha) {
    *erro = contexto("lendo", transacao->caminho) + descrever(falha);
    return FimDaTentativa::erro;
  }
  if (!mesmo_arquivo(transacao->lida, pelo_caminho)) return FimDaTentativa::mudou_por_fora;

  Temporario temporario;
  FimDaTentativa fim;
  if (!criar_temporario(transacao->diretorio, transacao->lida.existe, &temporario, erro)) {
    *erro = falha_ao_gravar(transacao->caminho, *erro);
    fim = FimDaTentativa::erro;
  } else {
    try {
      fim = escrever_e_trocar(transacao, mudanca, &original, &temporario, erro);
    } catch (const std::bad_alloc&) {
      *erro = falha_ao_gravar(transacao->caminho, descrever_errno(ENOMEM));
      fim = FimDaTentativa::erro;
    }
    if (fim != FimDaTentativa::gravada) descartar_temporario(transacao->diretorio, &temporario, &transacao->avisos);
  }
  return fim;
}

// Depois de uma tentativa: com a troca feita, as versões velhas demais saem;
// sem ela, sai a versão guardada, que é o arquivo como ele ainda está.
static void fechar_versao(Transacao* transacao, FimDaTentativa fim) {
  if (fim == FimDaTentativa::gravada) {
    limpar_temporarios_abandonados(transacao->versao.versoes);
    podar_versoes(transacao->versao.versoes);
  } else if (!transacao->versao.nome.empty()) {
    // Uma que fica é só uma versão a mais, igual ao arquivo.
    (void)sistema().apagar(transacao->versao.versoes, transacao->versao.nome);
  }
  fechar_diretorio(&transacao->versao.versoes);
}

static void avisar_espera(const std::string& caminho, unsigned long processo) {
  std::string quem = processo != 0 ? " (processo " + std::to_string(processo) + ")" : "";
  escrever_aviso("outra cópia do programa" + quem + " está gravando " + citar_caminho(caminho) +
                 "; esperando ela terminar (Ctrl+C desiste sem gravar nada)");
}

// Abre e trava o diretório em que o arquivo de verdade (links seguidos)
// está, e põe em transacao->nome o nome dele lá. Devolve false com *erro, ou
// true com o nome vazio se, enquanto esperava a trava, o link passou a outro
// diretório.
static bool travar_o_diretorio_do_arquivo(Transacao* transacao, std::string* erro) {
  std::string destino;
  if (Erro falha = sistema().resolver_links(transacao->caminho, &destino)) {
    *erro = falha_ao_gravar(transacao->caminho, descrever(falha));
    return false;
  }
  auto avisar = [&](unsigned long processo) { avisar_espera(transacao->caminho, processo); };
  Erro falha = sistema().abrir_diretorio(diretorio_de(destino), &transacao->diretorio);
  if (!falha) falha = sistema().travar_diretorio(&transacao->diretorio, avisar);
  if (falha) {
    *erro = falha_ao_gravar(transacao->caminho, "não foi possível travar o diretório " +
                                                    citar_caminho(transacao->diretorio.caminho) +
                                                    " contra outra cópia do programa: " + descrever(falha));
    return false;
  }
  std::string depois;
  Identidade travado, agora;
  transacao->nome.clear();
  if (!sistema().resolver_links(transacao->caminho, &depois) &&
      !sistema().identificar_diretorio(transacao->diretorio, &travado) &&
      !sistema().identificar_caminho(diretorio_de(depois).empty() ? "." : diretorio_de(depois), &agora) &&
      mesmo_arquivo(travado, agora))
    transacao->nome = nome_de(depois);
  return true;
}

// Uma tentativa inteira: trava, grava ou desiste, e solta. A trava, os sinais
// segurados e cada descritor têm dono (a transação, o Descritor): nenhum
// caminho de saída, nem a memória que acaba no meio, os deixa presos. Os
// avisos voltam para ser ditos depois, com tudo solto.
static FimDaTentativa tentar_uma_vez(const std::string& caminho, const Mudanca& mudanca,
                                     std::vector<std::string>* avisos, std::string* erro) {
  Transacao transacao{caminho, {}, {}, {}, {}, {}, {}};
  FimDaTentativa fim = FimDaTentativa::erro;
  try {
    if (travar_o_diretorio_do_arquivo(&transacao, erro))
      fim = transacao.nome.empty() ? FimDaTentativa::mudou_por_fora : tentar_com_trava(&transacao, mudanca, erro);
  } catch (const std::bad_alloc&) {
    *erro = falha_ao_gravar(caminho, descrever_errno(ENOMEM));
  }
  fechar_versao(&transacao, fim);
  *avisos = std::move(transacao.avisos);
  return fim;
}

Gravacao gravar_mudanca(const std::string& caminho, const Mudanca& mudanca, std::string* erro) {
  for (int tentativa = 0; tentativa < TENTATIVAS; ++tentativa) {
    std::vector<std::string> avisos;
    FimDaTentativa fim = tentar_uma_vez(caminho, mudanca, &avisos, erro);
    for (const std::string& aviso : avisos) escrever_aviso(aviso);
    switch (fim) {
      case FimDaTentativa::gravada: return Gravacao::gravada;
      case FimDaTentativa::sem_mudanca: return Gravacao::sem_mudanca;
      case FimDaTentativa::erro: return Gravacao::erro;
      case FimDaTentativa::mudou_por_fora: break;
    }
  }
  *erro = contexto("gravando", caminho) + "o arquivo mudou por fora " + std::to_string(TENTATIVAS) +
          " vezes seguidas enquanto era gravado; nada foi alterado";
  return Gravacao::erro;
}

bool listar_versoes_do_arquivo(const std::string& caminho, std::vector<VersaoDoArquivo>* versoes,
                               std::string* erro) {
  std::string destino;
  Diretorio diretorio, guardadas;
  Erro falha = sistema().resolver_links(caminho, &destino);
  if (!falha) falha = sistema().abrir_diretorio(diretorio_de(destino), &diretorio);
  const bool aberto = !falha;
  if (!falha)
    falha = sistema().abrir_subdiretorio(diretorio, nomear_diretorio_de_versoes(nome_de(destino)), false, &guardadas);
  fechar_diretorio(&diretorio);
  if (falha) {
    if (aberto && falha.numero == ENOENT) return true;  // nenhuma gravação guardou uma ainda
    *erro = contexto("lendo as versões de", caminho) + descrever(falha);
    return false;
  }
  for (const Versao& versao : listar_versoes(guardadas)) {
    VersaoDoArquivo lida{versao, guardadas.prefixo + versao.nome, 0, 0, {}};
    auto contar = [&lida](const Investimento& investimento) {
      ++lida.investimentos;
      lida.total += investimento.valor;
    };
    if (!percorrer_investimentos(lida.caminho, contar, &lida.erro)) lida.investimentos = 0;
    versoes->push_back(std::move(lida));
  }
  return true;
}

bool criar_investimentos_inciais(const std::string& caminho, std::string* erro) {
  Mudanca mudanca;
  mudanca.substituir = std::vector<Investimento>{
      {1, "celular", 1500, {}}, {2, "geladeira", 1300, {}},      {3, "notebook", 3500, {}},
      {4, "IPhone", 7000, {}},  {5, "Placa de Video", 1200, {}}, {6, "PS5", 4999, {}},
  };
  return gravar_mudanca(caminho, mudanca, erro) == Gravacao::gravada;
}
