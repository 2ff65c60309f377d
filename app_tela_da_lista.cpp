// COFRALI: a lista na linha de comando: --listar e --buscar, na ordem do
// arquivo ou numa de --ordem.
//
// Cada registro é conhecido pela posição dele no arquivo (0, 1, ...): as
// partes leem os pedaços ao mesmo tempo, e cada uma sabe pelo número do
// pedaço (comecar_pedaco) onde ele começa, que a primeira passada anotou. O
// que se guarda por registro é um número de 8 bytes (o destino dele) e, numa
// ordem, um par de 12: um milhão de registros pedem 20 MB, e os registros
// mesmos nunca ficam na memória.
#include "app_tela_da_lista.h"

#include "app_arquivo.h"
#include "app_json_leitor_rapido.h"
#include "app_sistema.h"
#include "app_tabela.h"
#include "app_telas.h"
#include "app_texto.h"
#include "utilidades.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <vector>

namespace {

// O destino de um registro que a busca não escolheu.
constexpr uint64_t FORA = UINT64_MAX;

// Um registro escolhido num pedaço: a posição dele no pedaço, a chave da
// ordem e quantos bytes ele ocupa numa janela.
struct Escolhido {
  size_t indice;
  uint64_t chave;
  uint64_t guardado;
};

// O que uma parte junta de um pedaço na primeira passada.
struct Escolha {
  size_t lidos = 0;
  size_t quantos = 0;
  __int128 total = 0;
  Medidas medidas;
  std::vector<Escolhido> escolhidos;
  std::string nomes;  // os dobrados dos escolhidos, na ordem pelo nome
  std::string dobrado, rascunho;
};

// O que uma parte escreve num pedaço nas passadas seguintes.
struct Escrita {
  size_t comeco = 0;  // a posição do primeiro registro do pedaço
  size_t lidos = 0;
  size_t colocados = 0;  // bytes postos na janela
  bool passou = false;   // um registro não coube onde a primeira passada disse
  std::string texto, rascunho;
  Investimento decodificado;  // o da janela, que o leitor entregou sem o nome
};

// Numa ordem, os registros de uma faixa da saída ordenada esperam na janela
// até o fim da passada, e as linhas saem deles: 16 MiB, que com os destinos
// e o resto ficam dentro de 32 MiB com um milhão de registros.
constexpr uint64_t JANELA = uint64_t{16} << 20;

// Os trechos em que as linhas de uma janela são montadas, cada um por uma
// thread: 64 KiB de registros, umas 200 KiB de linhas.
constexpr uint64_t TRECHO = uint64_t{64} << 10;

// Como na listagem: em partes, cada parte guarda as linhas de um pedaço
// inteiro até a vez dele, só quando as linhas são curtas.
constexpr size_t LINHA_PARA_PARTES = 256;

// A tela inteira: o pedido, o que a primeira passada juntou e onde as
// seguintes estão.
struct Lista {
  const ConsultaDaLista* consulta;
  std::string procurado;  // a busca, dobrada
  bool guardar = false;   // há o que guardar por registro: uma busca ou uma ordem
  size_t lidos = 0, quantos = 0;
  __int128 total = 0;
  Medidas medidas;
  std::vector<size_t> comecos;  // onde cada pedaço começa, em posições
  // Por posição: FORA, ou, depois da primeira passada, numa ordem, quantos
  // bytes o registro ocupa numa janela e, depois de ordenar, onde ele começa
  // na sequência das janelas.
  Crescente<uint64_t> destinos;
  Crescente<ChaveDaOrdem> chaves;
  Crescente<char> nomes;  // numa ordem pelo nome, os nomes dobrados e o tamanho de cada registro

  Tabela tabela = comecar_tabela_de_investimentos();
  std::string saida, rascunho;
  std::vector<uint64_t> limites;  // onde cada janela começa na sequência ordenada, e o fim
  std::vector<uint64_t> cortes;   // onde começam os trechos em que as janelas saem, e cada janela
  size_t janela = 0;              // a janela desta passada
  Crescente<char> bytes_da_janela;
  Investimento guardado;  // o que sai da janela para a linha
  size_t na_ordem = 0;  // a posição do próximo registro lido na ordem
  size_t colocados = 0;
  bool passou = false;
};

}  // namespace

// As chaves dos testes, declaradas só em tests/chaves_de_teste.h: o programa
// nunca as muda.
static uint64_t janela_usada = JANELA, trecho_usado = TRECHO;

void usar_janela(uint64_t janela, uint64_t trecho) {
  janela_usada = janela > 0 ? janela : JANELA;
  trecho_usado = trecho > 0 ? trecho : TRECHO;
}

// ===========================================================================
// O registro na janela

// Na janela, cada registro vai no menor texto de que a linha sai: o id e o
// valor (em zigue-zague, de 7 em 7 bits, como no protobuf) e o tamanho do
// nome decodificado, seguido dele. Um milhão de registros de nomes curtos
// ocupam uns 23 MB, contra os 80 MB das linhas com os espaços do
// alinhamento: duas janelas e não cinco, e cada janela custa uma leitura
// inteira do arquivo. As linhas saem da janela depois (escrever_janela).
static uint64_t em_zigue_zague(int64_t numero) {
  return (static_cast<uint64_t>(numero) << 1) ^ static_cast<uint64_t>(numero >> 63);
}
static int64_t de_zigue_zague(uint64_t numero) {
  return static_cast<int64_t>(numero >> 1) ^ -static_cast<int64_t>(numero & 1);
}

static uint64_t medir_numero_guardado(uint64_t numero) {
  uint64_t bytes = 1;
  for (; numero >= 0x80; numero >>= 7) ++bytes;
  return bytes;
}

static char* guardar_numero(char* p, uint64_t numero) {
  for (; numero >= 0x80; numero >>= 7) *p++ = static_cast<char>(numero | 0x80);
  *p++ = static_cast<char>(numero);
  return p;
}

// nullptr se o número não termina antes de `fim`.
static const char* ler_numero_guardado(const char* p, const char* fim, uint64_t* numero) {
  *numero = 0;
  for (int bit = 0; p < fim && bit < 64; bit += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    *numero |= static_cast<uint64_t>(byte & 0x7f) << bit;
    if (byte < 0x80) return p;
  }
  return nullptr;
}

static uint64_t medir_guardado(const Investimento& investimento) {
  return medir_numero_guardado(em_zigue_zague(investimento.id)) +
         medir_numero_guardado(em_zigue_zague(investimento.valor)) +
         medir_numero_guardado(investimento.nome.size()) + investimento.nome.size();
}

static void guardar_investimento(char* p, const Investimento& investimento) {
  p = guardar_numero(p, em_zigue_zague(investimento.id));
  p = guardar_numero(p, em_zigue_zague(investimento.valor));
  p = guardar_numero(p, investimento.nome.size());
  std::memcpy(p, investimento.nome.data(), investimento.nome.size());
}

// O registro que começa em p, e onde o seguinte começa; nullptr se ele não
// cabe antes de `fim` (só se a janela não foi escrita como a primeira passada
// disse).
static const char* ler_guardado(const char* p, const char* fim, Investimento* investimento) {
  uint64_t id, valor, tamanho;
  if (!(p = ler_numero_guardado(p, fim, &id)) || !(p = ler_numero_guardado(p, fim, &valor)) ||
      !(p = ler_numero_guardado(p, fim, &tamanho)) || tamanho > static_cast<uint64_t>(fim - p))
    return nullptr;
  investimento->id = de_zigue_zague(id);
  investimento->valor = de_zigue_zague(valor);
  investimento->nome.assign(p, tamanho);
  return p + tamanho;
}

// ===========================================================================
// A primeira passada: escolher, medir e anotar a chave

static void escolher(const Lista& lista, Escolha& parte, Investimento& investimento) {
  size_t indice = parte.lidos++;
  const Ordem ordem = lista.consulta->ordem;
  if (lista.consulta->busca || ordem == Ordem::nome) {
    parte.dobrado.clear();
    dobrar_texto(investimento.nome, &parte.dobrado);
    if (lista.consulta->busca && std::string_view(parte.dobrado).find(lista.procurado) == std::string_view::npos)
      return;
  }
  medir_mais_um(parte.medidas, investimento);
  ++parte.quantos;
  parte.total += investimento.valor;
  if (!lista.guardar) return;
  Escolhido escolhido{indice, 0, 0};
  if (ordem != Ordem::arquivo) {
    escolhido.guardado = medir_guardado(investimento);
    escolhido.chave = ordem == Ordem::nome    ? chave_do_nome(parte.dobrado)
                      : ordem == Ordem::valor ? chave_decrescente(investimento.valor)
                                              : chave_crescente(investimento.id);
    // Na ordem dos nomes, o tamanho do registro vai junto do nome, e o
    // destino guarda onde o nome está até a ordenação.
    if (ordem == Ordem::nome)
      escolhido.guardado = guardar_nome_dobrado(parte.dobrado, escolhido.guardado, &parte.nomes);
  }
  parte.escolhidos.push_back(escolhido);
}

// Na vez do pedaço: as posições dele passam a ser as do arquivo.
// Na ordem, cada registro se junta sozinho, e nenhum pedaço começa.
static void juntar_escolha(Lista* lista, Escolha& parte, bool pedaco) {
  if (pedaco) lista->comecos.push_back(lista->lidos);
  juntar_medidas(parte.medidas, &lista->medidas);
  lista->quantos += parte.quantos;
  lista->total += parte.total;
  if (lista->guardar) {
    crescer_para(&lista->destinos, lista->lidos + parte.lidos);
    std::fill(lista->destinos.dados.get() + lista->lidos, lista->destinos.dados.get() + lista->destinos.tamanho, FORA);
    const bool ordenar = lista->consulta->ordem != Ordem::arquivo;
    const uint64_t deslocamento = lista->consulta->ordem == Ordem::nome ? lista->nomes.tamanho : 0;
    size_t chaves = lista->chaves.tamanho;
    if (ordenar) crescer_para(&lista->chaves, chaves + parte.escolhidos.size());
    for (const Escolhido& escolhido : parte.escolhidos) {
      size_t posicao = lista->lidos + escolhido.indice;
      lista->destinos.dados[posicao] = escolhido.guardado + deslocamento;
      if (ordenar) lista->chaves.dados[chaves++] = ChaveDaOrdem{escolhido.chave, static_cast<uint32_t>(posicao)};
    }
    if (!parte.nomes.empty()) {
      crescer_para(&lista->nomes, deslocamento + parte.nomes.size());
      std::memcpy(lista->nomes.dados.get() + deslocamento, parte.nomes.data(), parte.nomes.size());
    }
  }
  lista->lidos += parte.lidos;
  parte.lidos = parte.quantos = 0;
  parte.total = 0;
  parte.medidas = {};
  parte.escolhidos.clear();
  parte.nomes.clear();
}

// ===========================================================================
// Na ordem do arquivo: a listagem, só com os escolhidos

static bool foi_escolhido(const Lista& lista, size_t posicao) {
  return !lista.guardar || (posicao < lista.destinos.tamanho && lista.destinos.dados[posicao] != FORA);
}

static void escrever_cabecalho(Lista* lista) {
  alargar_tabela(&lista->tabela, lista->medidas, &lista->rascunho);
  if (lista->consulta->busca && lista->quantos == 0) return;
  escrever_cabecalho_aos_poucos(lista->tabela, &lista->saida);
  escrever(lista->saida);
  lista->saida.clear();
}

// Cada parte, antes de um pedaço, fica sabendo a posição do primeiro
// registro dele.
static void dar_os_comecos(Lista* lista, PassadaEmPartes<Escrita>* passada) {
  auto* partes = passada->partes.get();
  passada->leitura.comecar_pedaco = [lista, partes](int parte, size_t pedaco) {
    Escrita& escrita = (*partes)[static_cast<size_t>(parte)].resultado;
    escrita.comeco = lista->comecos[pedaco];
    escrita.lidos = 0;
  };
}

static PassadaEmPartes<Escrita> passar_na_ordem_do_arquivo(Lista* lista) {
  PassadaEmPartes<Escrita> passada = dividir_em_partes<Escrita>(
      [lista](Escrita& parte, Investimento& investimento) {
        if (foi_escolhido(*lista, parte.comeco + parte.lidos++))
          escrever_linha_de_investimento(lista->tabela, investimento, &parte.rascunho, &parte.texto);
      },
      [lista](Escrita& parte) {
        escrever(parte.texto);
        parte.texto.clear();
        lista->na_ordem = parte.comeco + parte.lidos;
      },
      [lista](Investimento& investimento) {
        if (foi_escolhido(*lista, lista->na_ordem++))
          escrever_investimento(lista->tabela, investimento, &lista->rascunho, &lista->saida);
      });
  dar_os_comecos(lista, &passada);
  passada.leitura.comecar = [lista] {
    escrever_cabecalho(lista);
    lista->na_ordem = 0;
    const std::vector<size_t>& larguras = lista->tabela.larguras;
    return larguras[0] + larguras[1] + larguras[2] <= LINHA_PARA_PARTES;
  };
  return passada;
}

// ===========================================================================
// Numa ordem: os pares ordenados, os destinos e as janelas

// Depois da primeira passada: os pares na ordem, e cada escolhido com o lugar
// dele na sequência ordenada das janelas; os pares não servem mais. As
// janelas são cortadas entre dois registros, cada uma com até JANELA bytes
// (ou um registro só, se ele sozinho é maior).
static void ordenar_e_dar_destinos(Lista* lista) {
  ChaveDaOrdem* chaves = lista->chaves.dados.get();
  const size_t quantas = lista->chaves.tamanho;
  uint64_t onde = 0;
  lista->limites = lista->cortes = {0};
  // Os destinos de posições espalhadas pelo vetor, cada um lido e escrito:
  // pedido alguns pares antes, cada um já está no cache quando chega a vez
  // dele (com um milhão em ordem de valor, 20 ms sem o pedido).
  constexpr size_t ANTES = 16;
  uint64_t* destinos = lista->destinos.dados.get();
  const bool pelo_nome = lista->consulta->ordem == Ordem::nome;
  const std::string_view nomes(lista->nomes.dados.get(), lista->nomes.tamanho);
  // A junção dos pares pelo nome ainda compara os que não passaram por
  // aqui, que guardam onde está o nome; os que passaram não voltam a ela.
  auto dar_destinos = [lista, destinos, pelo_nome, nomes, &onde](std::span<const ChaveDaOrdem> pares) {
    for (size_t i = 0; i < pares.size(); ++i) {
      if (i + ANTES < pares.size()) __builtin_prefetch(&destinos[pares[i + ANTES].posicao], 1);
      uint64_t& destino = destinos[pares[i].posicao];
      uint64_t tamanho = pelo_nome ? ler_anexo_do_nome(nomes, destino) : destino;
      if (onde > lista->limites.back() && onde + tamanho - lista->limites.back() > janela_usada)
        lista->limites.push_back(onde);
      const bool novo_trecho = onde >= lista->cortes.back() + trecho_usado || onde == lista->limites.back();
      if (novo_trecho && onde != lista->cortes.back()) lista->cortes.push_back(onde);
      destino = onde;
      onde += tamanho;
    }
  };
  if (pelo_nome) percorrer_pelos_nomes(chaves, quantas, nomes, destinos, dar_destinos);
  else percorrer_pelos_numeros(&lista->chaves, dar_destinos);
  if (onde > lista->limites.back()) lista->limites.push_back(onde);
  lista->nomes = {};
  // A memória dos pares, já tocada, passa a ser a das janelas: memória nova
  // custa uma falta de página a cada 4 KiB (uns 10 ms em 16 MiB, aqui).
  lista->bytes_da_janela.capacidade = lista->chaves.capacidade * sizeof(ChaveDaOrdem);
  lista->bytes_da_janela.dados.reset(reinterpret_cast<char*>(lista->chaves.dados.release()));
  lista->chaves = {};
}

// O investimento vai para o lugar dele na janela desta passada, se é nela
// que ele cai. Nas partes, o leitor entrega os registros sem o nome
// (decodificar todos os nomes a cada janela era o grosso da passada), e só os
// da janela são decodificados, do texto gravado.
static void colocar_na_janela(Lista* lista, size_t posicao, const Investimento& investimento,
                              std::string_view como_gravado, bool com_nome, Escrita* escrita) {
  if (posicao >= lista->destinos.tamanho || lista->janela + 1 >= lista->limites.size()) return;
  const uint64_t destino = lista->destinos.dados[posicao];
  const uint64_t comeco = lista->limites[lista->janela], fim = lista->limites[lista->janela + 1];
  // Numa ordem que não é a do arquivo, cada registro vai para um lugar
  // qualquer da janela: o lugar de um registro uns tantos adiante é pedido ao
  // cache agora, e está lá quando a vez dele chega.
  constexpr size_t ADIANTE = 8;
  if (posicao + ADIANTE < lista->destinos.tamanho) {
    const uint64_t adiante = lista->destinos.dados[posicao + ADIANTE];
    if (adiante >= comeco && adiante < fim)
      __builtin_prefetch(lista->bytes_da_janela.dados.get() + (adiante - comeco), 1);
  }
  if (destino == FORA || destino < comeco || destino >= fim) return;
  if (!com_nome && !decodificar_registro_gravado(como_gravado, &escrita->decodificado, &escrita->rascunho)) {
    escrita->passou = true;
    return;
  }
  const Investimento& colocado = com_nome ? investimento : escrita->decodificado;
  const uint64_t tamanho = medir_guardado(colocado);
  if (tamanho > fim - destino) {
    escrita->passou = true;
    return;
  }
  guardar_investimento(lista->bytes_da_janela.dados.get() + (destino - comeco), colocado);
  escrita->colocados += tamanho;
}

// O que as threads que escrevem as linhas de uma janela dividem, sob a
// trava: o próximo trecho que ninguém pegou e o que sai agora.
struct EscritaDaJanela {
  std::mutex trava;
  std::condition_variable vez_mudou;
  size_t proximo = 0, vez = 0;
  bool parar = false, certa = true;
  std::exception_ptr excecao;
};

// Cada thread monta as linhas do próximo trecho da janela no texto dela e,
// na vez dele, as escreve.
static void escrever_trechos(const Lista& lista, const uint64_t* cortes, size_t trechos, EscritaDaJanela* escrita) {
  Investimento investimento;
  std::string rascunho, texto;
  const uint64_t comeco = lista.limites[lista.janela];
  try {
    for (;;) {
      size_t trecho;
      {
        std::lock_guard trava(escrita->trava);
        if (escrita->parar || escrita->proximo == trechos) return;
        trecho = escrita->proximo++;
      }
      const char* p = lista.bytes_da_janela.dados.get() + (cortes[trecho] - comeco);
      const char* fim = lista.bytes_da_janela.dados.get() + (cortes[trecho + 1] - comeco);
      bool certo = true;
      while (certo && p < fim) {
        certo = (p = ler_guardado(p, fim, &investimento)) != nullptr;
        if (certo) escrever_linha_de_investimento(lista.tabela, investimento, &rascunho, &texto);
      }
      std::unique_lock trava(escrita->trava);
      escrita->vez_mudou.wait(trava, [&] { return escrita->parar || escrita->vez == trecho; });
      if (!escrita->parar && certo) escrever(texto);
      escrita->parar = escrita->parar || !certo;
      escrita->certa = escrita->certa && certo;
      ++escrita->vez;
      escrita->vez_mudou.notify_all();
      texto.clear();
    }
  } catch (...) {
    // Não é escondida: a thread principal a lança de novo, depois de
    // esperar pelas outras.
    std::lock_guard trava(escrita->trava);
    if (!escrita->excecao) escrita->excecao = std::current_exception();
    escrita->parar = true;
    escrita->vez_mudou.notify_all();
  }
}

// As linhas da janela, na ordem, para a saída. Montar as linhas pesa tanto
// quanto ler o arquivo de novo (uns 25 ms num milhão, numa thread só): como
// na listagem, elas são montadas em várias threads (até uma por núcleo, no
// máximo oito), trecho a trecho, e saem na ordem. Com a coluna de um nome
// enorme, as linhas saem uma a uma, o nome aos pedaços. false se um
// registro não está onde devia.
static bool escrever_janela(Lista* lista) {
  const uint64_t comeco = lista->limites[lista->janela], fim = lista->limites[lista->janela + 1];
  const std::vector<size_t>& larguras = lista->tabela.larguras;
  if (larguras[0] + larguras[1] + larguras[2] > LINHA_PARA_PARTES) {
    const char* p = lista->bytes_da_janela.dados.get();
    const char* ate = p + (fim - comeco);
    while (p < ate) {
      if (!(p = ler_guardado(p, ate, &lista->guardado))) return false;
      escrever_investimento(lista->tabela, lista->guardado, &lista->rascunho, &lista->saida);
    }
    return true;
  }
  escrever(lista->saida);
  lista->saida.clear();
  const auto primeiro = std::lower_bound(lista->cortes.begin(), lista->cortes.end(), comeco);
  const auto ultimo = std::lower_bound(primeiro, lista->cortes.end(), fim);
  std::vector<uint64_t> cortes(primeiro, ultimo);
  cortes.push_back(fim);
  const size_t trechos = cortes.size() - 1;
  EscritaDaJanela escrita;
  // Uma thread que o sistema não dá deixa os trechos para as outras.
  const size_t threads = std::min(trechos, static_cast<size_t>(std::clamp(contar_nucleos(), 1, 8)));
  std::vector<std::thread> outras(threads > 0 ? threads - 1 : 0);
  for (std::thread& thread : outras)
    (void)criar_thread_sem_sinais([lista, &cortes, trechos, &escrita] {
      escrever_trechos(*lista, cortes.data(), trechos, &escrita);
    }, &thread);
  escrever_trechos(*lista, cortes.data(), trechos, &escrita);
  for (std::thread& thread : outras)
    if (thread.joinable()) thread.join();
  if (escrita.excecao) std::rethrow_exception(escrita.excecao);
  return escrita.certa;
}

static PassadaEmPartes<Escrita> passar_pelas_janelas(Lista* lista, Escrita* na_ordem) {
  PassadaEmPartes<Escrita> passada = dividir_em_partes<Escrita>(
      [lista](Escrita& parte, Investimento& investimento, std::string_view como_gravado) {
        colocar_na_janela(lista, parte.comeco + parte.lidos++, investimento, como_gravado, false, &parte);
      },
      [lista](Escrita& parte) {
        lista->na_ordem = parte.comeco + parte.lidos;
        lista->colocados += parte.colocados;
        lista->passou = lista->passou || parte.passou;
        parte.colocados = 0;
        parte.passou = false;
      },
      [lista, na_ordem](Investimento& investimento) {
        colocar_na_janela(lista, lista->na_ordem++, investimento, {}, true, na_ordem);
      });
  dar_os_comecos(lista, &passada);
  passada.leitura.nomes_por_pedaco = 0;
  passada.leitura.comecar = [lista, na_ordem] {
    if (lista->janela == 0) {
      escrever_cabecalho(lista);  // que alarga a tabela: as linhas já têm o tamanho que terão
      ordenar_e_dar_destinos(lista);
    }
    lista->na_ordem = lista->colocados = 0;
    *na_ordem = {};
    if (lista->janela + 1 < lista->limites.size())
      crescer_para(&lista->bytes_da_janela, lista->limites[lista->janela + 1] - lista->limites[lista->janela]);
    return true;
  };
  // Uma janela só sai inteira: se o arquivo mudou no lugar entre uma passada
  // e outra, os registros não caberiam onde a primeira disse, e nada sai
  // dela.
  passada.leitura.repetir = [lista, na_ordem] {
    if (lista->janela + 1 >= lista->limites.size()) return false;
    const uint64_t tamanho = lista->limites[lista->janela + 1] - lista->limites[lista->janela];
    lista->colocados += na_ordem->colocados;
    lista->passou = lista->passou || na_ordem->passou;
    if (lista->passou || lista->colocados != tamanho || !escrever_janela(lista)) {
      lista->passou = true;
      return false;
    }
    return ++lista->janela + 1 < lista->limites.size();
  };
  return passada;
}

// ===========================================================================
// A tela

bool mostrar_lista(const std::string& arquivo, const ConsultaDaLista& consulta, size_t* mostrados,
                   std::string* erro) {
  Lista lista;
  lista.consulta = &consulta;
  lista.guardar = consulta.busca || consulta.ordem != Ordem::arquivo;
  if (consulta.busca) dobrar_texto(*consulta.busca, &lista.procurado);
  Escolha escolha_na_ordem;
  PassadaEmPartes<Escolha> escolher_e_medir = dividir_em_partes<Escolha>(
      [&lista](Escolha& parte, Investimento& investimento) { escolher(lista, parte, investimento); },
      [&lista](Escolha& parte) { juntar_escolha(&lista, parte, true); },
      [&lista, &escolha_na_ordem](Investimento& investimento) {
        escolher(lista, escolha_na_ordem, investimento);
        juntar_escolha(&lista, escolha_na_ordem, false);
      });
  Escrita escrita_na_ordem;
  PassadaEmPartes<Escrita> escrever_linhas = consulta.ordem == Ordem::arquivo
                                                 ? passar_na_ordem_do_arquivo(&lista)
                                                 : passar_pelas_janelas(&lista, &escrita_na_ordem);
  if (!percorrer_investimentos_em_partes(arquivo, {&escolher_e_medir.leitura, &escrever_linhas.leitura}, erro))
    return false;
  escrever(lista.saida);
  if (lista.passou) {
    *erro = "lendo " + citar_caminho(arquivo) + ": o arquivo mudou enquanto era lido; a lista saiu incompleta";
    return false;
  }
  *mostrados = lista.quantos;
  if (consulta.busca && lista.quantos == 0)
    escrever("nenhum investimento tem " + citar_texto(*consulta.busca) + " no nome\n");
  else
    escrever(contar_investimentos(lista.quantos) + ", total " + formatar_reais(lista.total) + "\n");
  return true;
}
