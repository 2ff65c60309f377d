// COFRALI: o arquivo de dados no disco: gravar uma mudança (a leitura, para
// as telas e para as versões, está em app_arquivo_leitura.cpp).
//
// Uma mudança é aplicada como transação, nesta ordem:
//   1. abre o diretório do arquivo (links seguidos) e o trava: duas cópias do
//      programa nunca gravam ao mesmo tempo, e a segunda espera a primeira
//      (avisando, se a espera passa de um segundo); tudo o que segue é feito
//      em relação a esse diretório aberto;
//   2. limpa os temporários que uma gravação morta deixou;
//   3. abre o arquivo como ele está agora, que só vale se for um arquivo
//      comum, e confere o que recusaria a mudança sem nem lê-la (um bloqueio,
//      um arquivo somente leitura para o usuário): a recusa não cria nada;
//   4. guarda o arquivo como versão, para desfazer (app_versoes.h);
//   5. lê e valida cada registro enquanto aplica a mudança e escreve o
//      resultado num temporário que só o dono pode ler (app_escritor.h), ao
//      qual dá o dono, o grupo, o modo e os atributos do original, e o leva
//      ao disco;
//   6. confere que o caminho ainda leva ao arquivo que foi lido, sem mudança
//      nenhuma, e troca um pelo outro; o diretório vai ao disco;
//   7. com a troca feita, ainda com a trava, grava a nota da versão guardada
//      e, num passo de desfazer, refazer ou restaurar, onde a caminhada está
//      (app_versoes_notas.h), e poda as versões.
// Se o arquivo mudou por fora entre 3 e 6, a transação recomeça do 1 com o
// conteúdo novo, algumas vezes. Da trava obtida à trava solta, os pedidos de
// término (Ctrl+C, Ctrl+Z...) esperam: a gravação termina ou é desfeita, e só
// então o sinal chega, sem a trava na mão.
#include "app_arquivo.h"

#include "app_arquivo_leitura.h"
#include "app_escritor.h"
#include "app_csv.h"
#include "app_json.h"
#include "app_sistema.h"
#include "app_texto.h"
#include "app_versoes.h"
#include "app_versoes_notas.h"
#include "utilidades.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

// Uma gravação que falhou nunca chega ao arquivo: a mensagem diz isso também.
static std::string falha_ao_gravar(const std::string& caminho, std::string_view motivo) {
  return contexto("gravando", caminho) + std::string(motivo) + "; o arquivo ficou como estava";
}

// ===========================================================================
// Gravação

namespace {
// O temporário em que a lista nova é escrita aos pedaços, à medida que é
// produzida: um arquivo grande não precisa existir inteiro em memória. Num
// arquivo que o usuário não pode escrever, a mudança é aplicada só para
// saber se ela muda algo, e nada é escrito (`so_conferir`).
struct Temporario {
  ArquivoNovo arquivo;
  ListaEscrita escrita;  // o que ainda não foi escrito
  bool so_conferir = false;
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
  Feito* feito;            // o que a mudança fez, para quem a pediu
  Identidade lida;         // o arquivo como foi aberto e lido
  Erro somente_leitura;    // por que o usuário não pode escrever nele
  VersaoGuardada versao;   // o que ele era, guardado para desfazer
  const Mudanca* mudanca = nullptr;  // a pedida, para a nota da versão
  Identidade depois;       // o arquivo logo depois da troca, para a caminhada
  std::string sem_versao;  // por que a versão não pôde ser guardada
  // Os avisos da gravação, ditos só depois de soltar a trava e os sinais:
  // escrever num terminal pode parar o processo (SIGTTOU), e ele não pode
  // parar com a trava na mão.
  std::vector<std::string> avisos;
};
}  // namespace

constexpr int TENTATIVAS = 5;

constexpr size_t BASTANTE = 1 << 20;

static void escrever_no_temporario(Temporario* temporario, std::string_view texto) {
  if (!temporario->so_conferir) escrever_no_arquivo_novo(&temporario->arquivo, texto);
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

// Termina o temporário: o resto do texto, dono, modo e atributos, disco. O
// que não pôde ser mantido do original vai para *aviso, a ser dito se a troca
// acontecer.
static Erro terminar_temporario(Temporario* temporario, int original, const Identidade& lida, std::string* aviso) {
  descarregar_temporario(temporario, 0);
  return terminar_arquivo_novo(&temporario->arquivo, original, lida, aviso);
}

// Conta os investimentos do arquivo aberto e soma os valores, lendo em
// partes ao mesmo tempo num arquivo grande: uma restauração lê duas listas
// inteiras (a de agora e a versão), e cada uma pesa como a tela inicial.
namespace {
struct Conta {
  size_t quantos = 0;
  __int128 total = 0;
};
}  // namespace

static bool contar_em_partes(int descritor, Conta* conta, std::string* erro) {
  auto visitar = [](Conta& parte, const Investimento& investimento) {
    ++parte.quantos;
    parte.total += investimento.valor;
  };
  auto juntar = [conta](Conta& parte) {
    conta->quantos += parte.quantos;
    conta->total += parte.total;
    parte = {};
  };
  PassadaEmPartes<Conta> contar = dividir_em_partes<Conta>(conta, visitar, juntar);
  return ler_e_entregar_em_partes(descritor, {&contar.leitura}, erro);
}

// Põe no temporário, byte a byte, a versão guardada que a mudança restaura,
// pela cópia do sistema (sem copiar os blocos, onde o sistema de arquivos
// deixa). Uma versão estragada à mão não toma o lugar do arquivo: ela é lida
// inteira como uma lista de investimentos, a menos que a nota dela diga que
// ela é, sem mudança nenhuma, o arquivo que uma gravação leu e validou.
static FimDaTentativa restaurar_versao(const Transacao& transacao, const Restaurar& restaurar, int original,
                                       Temporario* temporario, std::string* erro) {
  // O diretório das versões é o que a versão de agora acabou de usar, já
  // conferido; a versão pedida também tem de ser de confiança.
  const Diretorio& versoes = transacao.versao.versoes;
  // A lista de agora, para a nota da versão que a guardou: se ela é, sem
  // mudança, a que a caminhada restaurou, a conta é a da caminhada; senão,
  // lida. Uma que não se lê (estragada à mão) ainda pode ser substituída, e
  // a nota fica sem a conta.
  Feito* feito = transacao.feito;
  Conta de_agora;
  Caminhada caminhada;
  std::string ignorado;
  if (original >= 0 && ler_caminhada(versoes, transacao.lida, &caminhada) &&
      caminhada_conta_o_arquivo(caminhada, transacao.versao.antes)) {
    feito->quantos_antes = *caminhada.investimentos;
    feito->total_antes = caminhada.total;
  } else if (original < 0 || contar_em_partes(original, &de_agora, &ignorado)) {
    feito->quantos_antes = de_agora.quantos;
    feito->total_antes = de_agora.total;
  }
  const std::string caminho = versoes.prefixo + restaurar.versao;
  Descritor versao;
  Identidade identidade;
  Erro falha = sistema().abrir_no_diretorio(versoes, restaurar.versao, &versao);
  if (!falha) falha = sistema().identificar_aberto(versao.numero, &identidade);
  if (!falha) falha = conferir_dono_da_versao(identidade, transacao.lida);
  if (falha) *erro = descrever(falha);
  Nota nota;
  Conta da_versao;
  bool lida = false;
  if (!falha && ler_nota(versoes, restaurar.versao, transacao.lida, &nota) && nota_valida_a_versao(nota, identidade)) {
    da_versao = {*nota.investimentos, nota.total};
    lida = true;
  } else {
    lida = !falha && contar_em_partes(versao.numero, &da_versao, erro);
  }
  feito->quantos = da_versao.quantos;
  feito->total = da_versao.total;
  if (lida) {
    // Uma falha da cópia fica no temporário, e a gravação a explica.
    if (!temporario->so_conferir) copiar_para_arquivo_novo(&temporario->arquivo, versao.numero);
    // A versão conferida (pela nota ou lida) é a que foi copiada: nada a
    // mudou enquanto isso.
    Identidade depois;
    if (temporario->arquivo.falha || (!sistema().identificar_aberto(versao.numero, &depois) &&
                                      mesma_versao(depois, identidade)))
      return FimDaTentativa::gravada;
    *erro = "ela mudou enquanto era copiada";
  }
  *erro = contexto("lendo", caminho) + *erro + "; a versão não foi restaurada, nada foi alterado";
  return FimDaTentativa::erro;
}

// Sem nada a fazer registro a registro (criar), ou só com os de um id
// (editar, excluir: `so_na_ordem`), o original é copiado em partes: cada
// parte junta os registros de um pedaço como estão no arquivo, e eles vão
// para o temporário de uma vez, na vez do pedaço. Onde a leitura vai na ordem
// (um arquivo pequeno, fora da forma escrita, ou desde um registro com o id),
// cada investimento vai para `na_ordem`, que aplica a mudança.
namespace {
struct CopiaDaParte {
  ListaEscrita escrita;
  std::optional<int64_t> maior_id;
  size_t quantos = 0;  // a lista de antes, para a nota da versão
  __int128 total = 0;
};
}  // namespace

static bool copiar_em_partes(int original, const std::function<bool(const Investimento&)>& so_na_ordem,
                             Temporario* temporario, const VisitarGravado& na_ordem, std::optional<int64_t>* maior_id,
                             Feito* feito, std::string* erro) {
  auto visitar = [](CopiaDaParte& copia, Investimento& investimento, std::string_view como_gravado) {
    acrescentar_registro_gravado(&copia.escrita, como_gravado);
    copia.maior_id = std::max(copia.maior_id.value_or(investimento.id), investimento.id);
    ++copia.quantos;
    copia.total += investimento.valor;
  };
  auto juntar = [&](CopiaDaParte& copia) {
    // Um pedaço cujo primeiro registro já vai na ordem não tem nada aqui.
    if (copia.escrita.algum) {
      acrescentar_registro_gravado(&temporario->escrita, {});  // só o que separa do anterior
      descarregar_temporario(temporario, 0);
      escrever_no_temporario(temporario, copia.escrita.texto);
    }
    if (copia.maior_id) *maior_id = std::max(maior_id->value_or(*copia.maior_id), *copia.maior_id);
    *feito->quantos_antes += copia.quantos;
    feito->total_antes += copia.total;
    copia.quantos = 0;
    copia.total = 0;
    copia.escrita.texto.clear();
    copia.escrita.algum = false;
    copia.maior_id.reset();
  };
  PassadaEmPartes<CopiaDaParte> copiar = dividir_em_partes<CopiaDaParte>(visitar, juntar, na_ordem);
  copiar.leitura.nomes_por_pedaco = 0;  // vai o texto gravado, que o leitor conferiu
  copiar.leitura.so_na_ordem = so_na_ordem;
  return ler_e_entregar_em_partes(original, {&copiar.leitura}, erro);
}

// O id para um investimento novo: o maior id da lista mais um, ou 1 para a
// lista vazia. Num arquivo gravado pelo programa os ids crescem na ordem da
// lista, e o maior é o do último; num editado à mão fora de ordem, o maior
// garante que o novo id não repete nenhum. false se ele passaria do maior
// inteiro de 64 bits.
static bool obter_ultimo_id(std::optional<int64_t> maior_id, int64_t* proximo_id) {
  if (!maior_id) {
    *proximo_id = 1;
    return true;
  }
  if (*maior_id == INT64_MAX) return false;
  *proximo_id = *maior_id + 1;
  return true;
}

// O que a mudança faz com um investimento do arquivo.
enum class Efeito { manter, alterar, tirar, falhar };

// Se o registro tem o id digitado, convertido só agora, no primeiro registro
// com que compará-lo; nullopt, com *erro, se o texto não é um número inteiro.
static std::optional<bool> tem_o_id(std::string_view digitado, const Investimento& investimento, Feito* feito,
                                    std::string* erro) {
  if (!feito->id) {
    int64_t numero;
    if (!converter_digitado(digitado, &numero, erro)) return std::nullopt;
    feito->id = numero;
  }
  return investimento.id == *feito->id;
}

// A mudança num investimento do arquivo. O alterado vai para
// feito->investimento, que a confirmação mostra: um registro de megabytes
// não é copiado para sair da gravação.
static Efeito mudar(const Mudanca& mudanca, Investimento& atual, Feito* feito, std::string* erro) {
  if (const Editar* editar = std::get_if<Editar>(&mudanca)) {
    std::optional<bool> igual = tem_o_id(editar->id, atual, feito, erro);
    if (!igual) return Efeito::falhar;
    if (!*igual || ++feito->com_o_id != editar->ocorrencia) return Efeito::manter;
    int64_t valor = atual.valor;
    if (!editar->valor.empty() && !converter_digitado(editar->valor, &valor, erro)) return Efeito::falhar;
    feito->investimento = std::move(atual);
    feito->investimento.valor = valor;
    // Já citado e cortado: um nome de megabytes não fica duas vezes na memória.
    feito->nome_antes = resumir_digitado(feito->investimento.nome);
    if (!editar->nome.empty()) feito->investimento.nome = editar->nome;
    return Efeito::alterar;
  }
  if (const Excluir* excluir = std::get_if<Excluir>(&mudanca)) {
    std::optional<bool> igual = tem_o_id(excluir->id, atual, feito, erro);
    if (!igual) return Efeito::falhar;
    if (!*igual || ++feito->com_o_id > 1) return Efeito::manter;
    feito->investimento = std::move(atual);
    return Efeito::tirar;
  }
  if (std::holds_alternative<Importar>(mudanca)) feito->total += atual.valor;  // o total de depois
  return Efeito::manter;
}

// Para a cópia em partes: só um registro com o id digitado pode mudar, e os
// outros nem passam por `mudar`. Se o texto não é um número, todos passam, e
// `mudar` explica.
static std::function<bool(const Investimento&)> so_com_o_id(std::string_view texto) {
  int64_t numero;
  if (converter_inteiro(texto, &numero) != Conversao::ok) return [](const Investimento&) { return true; };
  return [numero](const Investimento& investimento) { return investimento.id == numero; };
}

// Cada linha do CSV vai para o fim com o próximo id. O CSV é lido de novo a
// cada tentativa (ela pode recomeçar), do começo, sem ficar inteiro em
// memória.
static bool importar_linhas(const Importar& importar, std::optional<int64_t> maior_id, Temporario* temporario,
                            Feito* feito, std::string* erro) {
  bool sem_id = false;
  auto receber = [&](const Investimento& lido) {
    Investimento novo = lido;
    if (sem_id || !obter_ultimo_id(maior_id, &novo.id)) {
      sem_id = true;
      return;
    }
    maior_id = novo.id;
    acrescentar_investimento_json(&temporario->escrita, novo);
    descarregar_temporario(temporario);
    ++feito->quantos;
    feito->total += novo.valor;
  };
  auto ler = [&importar](char* destino, size_t espaco, std::string* falha) -> ptrdiff_t {
    size_t lidos = 0;
    Erro erro_da_leitura = sistema().ler_pedaco(importar.csv, destino, espaco, &lidos);
    if (!erro_da_leitura) return static_cast<ptrdiff_t>(lidos);
    *falha = descrever(erro_da_leitura);
    return -1;
  };
  std::string problema;
  if (Erro falha = sistema().voltar_ao_comeco(importar.csv)) problema = descrever(falha);
  else if (ler_csv(ler, receber, &problema) && sem_id)
    problema = "não há ids para todos: eles passariam de 9223372036854775807";
  if (problema.empty()) return true;
  *erro = "importando " + citar_caminho(importar.origem) + ": " + problema;
  return false;
}

// Aplica a mudança a cada registro lido do original (-1 se ele não existe)
// e escreve o resultado no temporário.
static FimDaTentativa aplicar(const Transacao& transacao, const Mudanca& mudanca, int original,
                              Temporario* temporario, std::string* erro) {
  Feito* feito = transacao.feito;
  *feito = {};
  temporario->escrita = {};
  if (const Restaurar* restaurar = std::get_if<Restaurar>(&mudanca))
    return restaurar_versao(transacao, *restaurar, original, temporario, erro);
  ListaEscrita* escrita = &temporario->escrita;
  abrir_lista(escrita);
  if (const Substituir* substituir = std::get_if<Substituir>(&mudanca)) {
    for (const Investimento& investimento : substituir->lista) {
      acrescentar_investimento_json(escrita, investimento);
      descarregar_temporario(temporario);
    }
    fechar_lista(escrita);
    return FimDaTentativa::gravada;
  }
  bool mudou = false, falhou = false;
  std::optional<int64_t> maior_id;
  // Um registro de megabytes vai para o temporário aos pedaços, sem existir
  // inteiro na forma escrita.
  auto entregar = [temporario] { descarregar_temporario(temporario); };
  feito->quantos_antes = 0;
  auto visitar = [&](Investimento& investimento, std::string_view como_gravado) {
    ++*feito->quantos_antes;
    feito->total_antes += investimento.valor;
    if (falhou) return;
    Efeito efeito = mudar(mudanca, investimento, feito, erro);
    if (efeito == Efeito::falhar) {
      falhou = true;
      return;
    }
    if (efeito == Efeito::tirar) {
      mudou = true;
      return;
    }
    const Investimento& fica = efeito == Efeito::alterar ? feito->investimento : investimento;
    if (efeito == Efeito::manter && !como_gravado.empty())
      acrescentar_gravado(temporario, como_gravado);
    else
      acrescentar_investimento_json(escrita, fica, entregar);
    mudou = mudou || efeito == Efeito::alterar;
    maior_id = std::max(maior_id.value_or(fica.id), fica.id);
    descarregar_temporario(temporario);
  };
  // Criar não muda nenhum registro, e editar ou excluir só os do id: o resto
  // é copiado como está, em partes num arquivo grande. Importar soma todos.
  std::function<bool(const Investimento&)> so_na_ordem;
  if (const Editar* editar = std::get_if<Editar>(&mudanca)) so_na_ordem = so_com_o_id(editar->id);
  if (const Excluir* excluir = std::get_if<Excluir>(&mudanca)) so_na_ordem = so_com_o_id(excluir->id);
  bool lido = original < 0 || (std::holds_alternative<Importar>(mudanca)
                                   ? ler_e_entregar(original, visitar, erro)
                                   : copiar_em_partes(original, so_na_ordem, temporario, visitar, &maior_id, feito, erro));
  if (!lido) {
    *erro = contexto("lendo", transacao.caminho) + *erro;
    return FimDaTentativa::erro;
  }
  if (falhou) return FimDaTentativa::erro;
  if (const Criar* criar = std::get_if<Criar>(&mudanca)) {
    if (!obter_ultimo_id(maior_id, &feito->investimento.id)) {
      *erro = "um investimento tem o id " + std::to_string(*maior_id) + ", o maior possível; não há id para um novo";
      return FimDaTentativa::erro;
    }
    feito->investimento.nome = criar->nome;
    feito->investimento.valor = criar->valor;
    acrescentar_investimento_json(escrita, feito->investimento);
    mudou = true;
  }
  if (const Importar* importar = std::get_if<Importar>(&mudanca)) {
    if (!importar_linhas(*importar, maior_id, temporario, feito, erro)) return FimDaTentativa::erro;
    mudou = mudou || feito->quantos > 0;
  }
  fechar_lista(escrita);
  return mudou ? FimDaTentativa::gravada : FimDaTentativa::sem_mudanca;
}

static void avisar_depois_da_troca(Transacao* transacao, const std::string& metadados);

// Do temporário ao arquivo trocado, com a trava na mão e o original aberto
// (fechado aqui, antes da troca).
static FimDaTentativa escrever_e_trocar(Transacao* transacao, const Mudanca& mudanca, Descritor* original,
                                        Temporario* temporario, std::string* erro) {
  FimDaTentativa produzido = aplicar(*transacao, mudanca, original->numero, temporario, erro);
  if (produzido != FimDaTentativa::gravada) return produzido;
  if (transacao->somente_leitura) {
    *erro = falha_ao_gravar(transacao->caminho, descrever(transacao->somente_leitura));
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
  Troca troca = trocar_pelo_arquivo_novo(&temporario->arquivo, transacao->nome, transacao->lida.existe, [&] {
    return ainda_e_o_que_foi_lido(transacao->caminho, transacao->diretorio, transacao->nome, transacao->lida);
  });
  switch (troca.fim) {
    case Troca::trocado:
      // A identidade de agora, para a caminhada; sem ela, a caminhada não
      // vale e o próximo --desfazer recomeça.
      if (sistema().identificar_no_diretorio(transacao->diretorio, transacao->nome, &transacao->depois))
        transacao->depois = {};
      break;
    case Troca::mudou_por_fora: return FimDaTentativa::mudou_por_fora;
    case Troca::falhou:
      *erro = falha_ao_gravar(transacao->caminho,
                              explicar_troca_recusada(transacao->diretorio, transacao->nome, troca.erro));
      return FimDaTentativa::erro;
  }
  // Trocado, a mudança está feita: a memória que acabe agora custa no
  // máximo um aviso, nunca um erro que diria que nada mudou.
  try {
    avisar_depois_da_troca(transacao, metadados);
  } catch (const std::bad_alloc&) {
  }
  return FimDaTentativa::gravada;
}

// O que o usuário deve saber de uma troca feita.
static void avisar_depois_da_troca(Transacao* transacao, const std::string& metadados) {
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
}

// Com a trava do diretório na mão (e os pedidos de término segurados): abre
// o arquivo, produz o temporário e troca. O que pode recusar a mudança sem
// nem lê-la (um bloqueio, um arquivo somente leitura) é visto antes de
// qualquer coisa ser criada: a recusa deixa o diretório como estava.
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
  if (std::string bloqueio = explicar_bloqueio(transacao->diretorio, original.numero); !bloqueio.empty()) {
    *erro = falha_ao_gravar(transacao->caminho, bloqueio);
    return FimDaTentativa::erro;
  }
  // Num arquivo somente leitura a mudança ainda é aplicada, sem escrever
  // nada, para que quem pede uma que não muda nada (um id que não existe)
  // ouça isso, e não a recusa.
  transacao->somente_leitura = original.aberto() ? conferir_gravavel(transacao->diretorio, transacao->nome) : Erro{};
  if (transacao->somente_leitura.numero == ENOENT) return FimDaTentativa::mudou_por_fora;  // apagado por fora
  // O que pode vir a ser substituído fica como versão, para desfazer, antes
  // de ser lido e identificado: o link da versão muda a data de mudança do
  // arquivo, e qualquer mudança por fora depois dele ainda é vista na
  // conferência antes da troca. Sem a versão, a mudança ainda acontece,
  // com um aviso; a versão de uma tentativa que não trocou é tirada. Uma
  // restauração, não: ela substitui a lista inteira, e sem a versão a lista
  // de agora se perderia.
  const bool restaura = std::holds_alternative<Restaurar>(mudanca);
  if (transacao->somente_leitura && restaura) {
    *erro = falha_ao_gravar(transacao->caminho, descrever(transacao->somente_leitura));
    return FimDaTentativa::erro;
  }
  if (!transacao->somente_leitura) {
    guardar_versao(transacao->diretorio, transacao->nome, original.numero, &transacao->versao,
                   &transacao->sem_versao);
    if (restaura && !transacao->sem_versao.empty()) {
      *erro = contexto("gravando", transacao->caminho) + transacao->sem_versao +
              "; restaurar sem guardar a lista de agora a perderia, e nada foi alterado";
      return FimDaTentativa::erro;
    }
  }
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
  temporario.so_conferir = static_cast<bool>(transacao->somente_leitura);
  if (Erro falha_do_temporario = temporario.so_conferir ? Erro{}
                                                         : criar_arquivo_novo(transacao->diretorio, !transacao->lida.existe,
                                                                              &temporario.arquivo)) {
    *erro = falha_ao_gravar(transacao->caminho, explicar_temporario_nao_criado(transacao->diretorio, falha_do_temporario));
    return FimDaTentativa::erro;
  }
  FimDaTentativa fim;
  try {
    fim = escrever_e_trocar(transacao, mudanca, &original, &temporario, erro);
  } catch (const std::bad_alloc&) {
    *erro = falha_ao_gravar(transacao->caminho, descrever_errno(ENOMEM));
    fim = FimDaTentativa::erro;
  }
  if (fim != FimDaTentativa::gravada)
    if (std::string sobra = descartar_arquivo_novo(&temporario.arquivo); !sobra.empty())
      transacao->avisos.push_back(sobra);
  return fim;
}

// Depois de uma tentativa: com a troca feita, a nota, a caminhada e a poda;
// sem ela, sai a versão guardada, que é o arquivo como ele ainda está, e o
// diretório das versões, se foi esta tentativa que o criou.
static void fechar_versao(Transacao* transacao, FimDaTentativa fim) {
  if (fim == FimDaTentativa::gravada && !transacao->versao.atual.empty()) {
    limpar_temporarios_abandonados(transacao->versao.versoes);
    anotar_e_podar(transacao->versao, *transacao->mudanca, *transacao->feito, transacao->lida, transacao->depois,
                   contexto("gravando", transacao->caminho), &transacao->avisos);
  } else if (fim != FimDaTentativa::gravada) {
    desfazer_versao_guardada(transacao->diretorio, transacao->nome, &transacao->versao);
  }
  fechar_diretorio(&transacao->versao.versoes);
}

// Uma tentativa inteira: trava, grava ou desiste, e solta. A trava, os sinais
// segurados e cada descritor têm dono (a transação, o Descritor): nenhum
// caminho de saída, nem a memória que acaba no meio, os deixa presos. Os
// avisos voltam para ser ditos depois, com tudo solto.
static FimDaTentativa tentar_uma_vez(const std::string& caminho, const Mudanca& mudanca, Feito* feito,
                                     std::vector<std::string>* avisos, std::string* erro) {
  Transacao transacao{caminho, {}, {}, feito, {}, {}, {}, &mudanca, {}, {}, {}};
  FimDaTentativa fim = FimDaTentativa::erro;
  try {
    if (!travar_diretorio_do_arquivo(caminho, &transacao.diretorio, &transacao.nome, erro))
      *erro = falha_ao_gravar(caminho, *erro);
    // Uma versão guardada aberta como arquivo de dados (--arquivo) seria
    // reescrita, e ganharia versões dentro das versões: o desfazer passaria a
    // restaurar o que ela virou.
    else if (eh_diretorio_de_versoes(transacao.diretorio.caminho))
      *erro = falha_ao_gravar(caminho, "fica no diretório das versões guardadas " +
                                           citar_caminho(transacao.diretorio.caminho) +
                                           ", em que só o programa escreve (para voltar a uma versão: cofrali "
                                           "--restaurar N)");
    else
      fim = transacao.nome.empty() ? FimDaTentativa::mudou_por_fora : tentar_com_trava(&transacao, mudanca, erro);
  } catch (const std::bad_alloc&) {
    *erro = falha_ao_gravar(caminho, descrever_errno(ENOMEM));
  }
  try {
    fechar_versao(&transacao, fim);
  } catch (const std::bad_alloc&) {
    // A poda ou a versão a mais de uma tentativa que não trocou ficam para a
    // próxima gravação; a trava sai com a transação.
  }
  *avisos = std::move(transacao.avisos);
  return fim;
}

Gravacao gravar_mudanca(const std::string& caminho, const Mudanca& mudanca, Feito* feito, std::string* erro) {
  for (int tentativa = 0; tentativa < TENTATIVAS; ++tentativa) {
    std::vector<std::string> avisos;
    FimDaTentativa fim = tentar_uma_vez(caminho, mudanca, feito, &avisos, erro);
    try {
      for (const std::string& aviso : avisos) escrever_aviso(aviso);
    } catch (const std::bad_alloc&) {
      // Um aviso que não coube na memória não muda o que a gravação fez.
    }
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

std::vector<LugarProibido> lugares_do_arquivo_de_dados(const std::string& caminho, std::string_view outro_nome) {
  std::vector<LugarProibido> lugares;
  std::string destino;
  Diretorio diretorio, versoes;
  if (sistema().resolver_links(caminho, &destino) || sistema().abrir_diretorio(diretorio_de(destino), &diretorio))
    return lugares;
  const std::string nome = nome_de(destino);
  LugarProibido dados;
  dados.nome = nome;
  dados.motivo = "é o próprio arquivo de dados, " + escapar_nao_imprimiveis(caminho) +
                 "; escolha outro nome (por exemplo " + std::string(outro_nome) + ")";
  if (!sistema().identificar_diretorio(diretorio, &dados.diretorio) &&
      !sistema().identificar_no_diretorio(diretorio, nome, &dados.arquivo))
    lugares.push_back(dados);
  LugarProibido guardadas;
  guardadas.motivo = "fica no diretório das versões guardadas de " + escapar_nao_imprimiveis(caminho) +
                     ", em que só o programa escreve; escolha outro lugar";
  if (!sistema().abrir_subdiretorio(diretorio, nomear_diretorio_de_versoes(nome), false, &versoes) &&
      !sistema().identificar_diretorio(versoes, &guardadas.diretorio))
    lugares.push_back(guardadas);
  // Antes da primeira versão, o nome do diretório delas: um arquivo ali
  // tiraria o desfazer de todas as mudanças seguintes.
  LugarProibido lugar_das_versoes;
  lugar_das_versoes.diretorio = dados.diretorio;
  lugar_das_versoes.nome = nomear_diretorio_de_versoes(nome);
  lugar_das_versoes.motivo = "é o nome do diretório das versões guardadas de " + escapar_nao_imprimiveis(caminho) +
                             ", em que só o programa escreve; escolha outro nome (por exemplo " +
                             std::string(outro_nome) + ")";
  if (dados.diretorio.existe) lugares.push_back(lugar_das_versoes);
  return lugares;
}

bool criar_investimentos_inciais(const std::string& caminho, std::string* erro) {
  Substituir semente{{
      {1, "celular", 1500, {}}, {2, "geladeira", 1300, {}},      {3, "notebook", 3500, {}},
      {4, "IPhone", 7000, {}},  {5, "Placa de Video", 1200, {}}, {6, "PS5", 4999, {}},
  }};
  Feito feito;
  return gravar_mudanca(caminho, semente, &feito, erro) == Gravacao::gravada;
}
