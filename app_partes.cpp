// COFRALI: um arquivo grande lido em partes ao mesmo tempo.
//
// Primeiro o corte: de 256 KiB em 256 KiB, um bloco pequeno do arquivo é lido
// para achar a divisa seguinte; os pedaços vão de uma divisa à outra. Depois,
// para cada passada, uma thread por parte pega os pedaços em ordem, cada uma o
// próximo que ninguém pegou, leem-no com o leitor rápido e esperam a vez dele
// para fechá-lo. Cada thread tem no máximo um pedaço aberto, e a memória não
// cresce com o arquivo. Se um pedaço se desvia da forma escrita, nenhum
// pedaço depois dele fecha, e o resto do arquivo vai, na ordem, pela leitura
// de sempre (que chega ao leitor geral), a partir do primeiro investimento
// que ainda não passou adiante.
#include "app_partes.h"

#include "app_sistema.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// Um pedaço do arquivo, de `comeco` até `fim` (o último, até o fim do
// arquivo, que pode ter mudado de tamanho).
struct Pedaco {
  int64_t comeco = 0;
  int64_t fim = 0;
  bool primeiro = false;
  bool ultimo = false;
};

// O que as threads de uma passada dividem, sempre sob a trava.
struct Passada {
  const std::vector<Pedaco>* pedacos;
  const LeituraEmPartes* leitura;
  const ArquivoParaLer* arquivos;
  std::mutex trava;
  std::condition_variable vez_mudou;
  size_t proximo = 0;    // o próximo pedaço que ninguém pegou
  size_t vez = 0;        // o pedaço que fecha agora
  size_t entregues = 0;  // os investimentos dos pedaços já fechados
  bool parar = false;
  LeituraCanonica fim = LeituraCanonica::aceita;
  int parte_que_falhou = 0;
  std::exception_ptr excecao;
};

}  // namespace

// As chaves dos testes, declaradas só em tests/chaves_de_teste.h: o programa
// nunca as muda.
using CriarThread = decltype(&criar_thread_sem_sinais);
static int partes_fixadas = 0;
static CriarThread criar_thread_da_parte = criar_thread_sem_sinais;

// Uma para cada núcleo que o processo pode usar, de 2 a PARTES. Ao menos
// duas: num núcleo só, a segunda custa pouco mais que uma troca de thread por
// pedaço.
int contar_partes() {
  if (partes_fixadas > 0) return partes_fixadas;
  return std::clamp(contar_nucleos(), 2, PARTES);
}

void usar_partes(int quantas) { partes_fixadas = std::clamp(quantas, 0, PARTES); }

void usar_criacao_de_threads(CriarThread criar) { criar_thread_da_parte = criar ? criar : criar_thread_sem_sinais; }

// Cada parte guarda um pedaço aberto e o que juntou nele (as linhas da
// listagem): o pico de memória cresce com o pedaço, e um de 256 KiB ainda se
// lê num instante. Cortar muito menos que isso só acrescentaria esperas entre
// as threads, e um arquivo de menos de dois pedaços não ganha nada com outra
// thread.
constexpr int64_t TAMANHO_DO_PEDACO = int64_t{256} << 10;

// Quanto se lê depois de cada marca de 256 KiB atrás de uma divisa: primeiro
// um bloco pequeno (os registros comuns têm umas dezenas de bytes) e, se não
// basta, um maior. Sem divisa nem no maior, há um registro enorme ali (um
// arquivo editado à mão), e o arquivo é lido na ordem: cada pedaço fica com
// pouco mais de 256 KiB, e o que uma parte guarda de um pedaço é sempre pouco.
constexpr size_t PROCURA_CURTA = 4096;
constexpr size_t PROCURA_LONGA = size_t{64} << 10;

// A primeira divisa a partir de `deslocamento`, em posições do arquivo.
static bool achar_divisa_no_arquivo(const ArquivoParaLer& arquivo, int64_t deslocamento, std::string* bloco,
                                    Divisa* divisa) {
  for (size_t procura : {PROCURA_CURTA, PROCURA_LONGA}) {
    bloco->resize(procura);
    ptrdiff_t lidos = arquivo.ler_no_deslocamento(bloco->data(), bloco->size(), deslocamento);
    if (lidos <= 0) return false;
    if (achar_divisa(std::string_view(bloco->data(), static_cast<size_t>(lidos)), divisa)) {
      divisa->fim_do_anterior += static_cast<size_t>(deslocamento);
      divisa->comeco_do_seguinte += static_cast<size_t>(deslocamento);
      return true;
    }
    if (static_cast<size_t>(lidos) < procura) return false;
  }
  return false;
}

// Os pedaços do arquivo; nenhum se ele é pequeno ou não se deixa cortar em
// toda marca. Uma
// falha de leitura aqui também dá nenhum: a leitura na ordem a encontra e a
// explica.
static std::vector<Pedaco> cortar_em_pedacos(const ArquivoParaLer& arquivo) {
  std::vector<Pedaco> pedacos;
  int64_t tamanho = arquivo.medir();
  if (tamanho < 2 * TAMANHO_DO_PEDACO) return pedacos;
  std::string bloco;
  int64_t comeco = 0;
  // Nos últimos 64 KiB não se corta: ali o arquivo pode acabar antes de
  // uma divisa sem que haja registro enorme nenhum.
  for (int64_t marca = TAMANHO_DO_PEDACO; marca + static_cast<int64_t>(PROCURA_LONGA) < tamanho;
       marca += TAMANHO_DO_PEDACO) {
    Divisa divisa;
    if (!achar_divisa_no_arquivo(arquivo, marca, &bloco, &divisa)) return {};
    pedacos.push_back(Pedaco{comeco, static_cast<int64_t>(divisa.fim_do_anterior), comeco == 0, false});
    comeco = static_cast<int64_t>(divisa.comeco_do_seguinte);
  }
  pedacos.push_back(Pedaco{comeco, -1, false, true});
  return pedacos;
}

// Um pedaço com o leitor rápido, do começo ao fim dele.
static LeituraCanonica percorrer_pedaco(const ArquivoParaLer& arquivo, const Pedaco& pedaco,
                                        const VisitarGravado& visitar, size_t* entregues, size_t nomes = SIZE_MAX) {
  int64_t posicao = pedaco.comeco;
  auto ler = [&](char* destino, size_t espaco) -> ptrdiff_t {
    if (!pedaco.ultimo) espaco = std::min(espaco, static_cast<size_t>(pedaco.fim - posicao));
    if (espaco == 0) return 0;
    ptrdiff_t lidos = arquivo.ler_no_deslocamento(destino, espaco, posicao);
    if (lidos > 0) posicao += lidos;
    return lidos;
  };
  return percorrer_pedaco_canonico(ler, pedaco.primeiro, pedaco.ultimo, visitar, entregues, nomes);
}

// Lê de novo, na vez dele, o resto de um pedaço desde o investimento
// `desde` (os anteriores já fecharam), na ordem. *entregues conta todos os
// do pedaço que passaram adiante.
static LeituraCanonica ler_resto_na_ordem(const ArquivoParaLer& arquivo, const Pedaco& pedaco,
                                          const LeituraEmPartes& leitura, size_t desde, size_t* entregues) {
  size_t pular = desde;
  auto visitar = [&](Investimento& investimento, std::string_view como_gravado) {
    if (pular > 0) --pular;
    else leitura.visitar_na_ordem(investimento, como_gravado);
  };
  return percorrer_pedaco(arquivo, pedaco, visitar, entregues);
}

// Pega o próximo pedaço, lê-o e, na vez dele, fecha-o. false quando não há
// mais o que fazer nesta thread.
static bool ler_proximo_pedaco(Passada* passada, int parte) {
  const LeituraEmPartes& leitura = *passada->leitura;
  size_t indice;
  {
    std::lock_guard trava(passada->trava);
    if (passada->parar || passada->proximo == passada->pedacos->size()) return false;
    indice = passada->proximo++;
  }
  const Pedaco& pedaco = (*passada->pedacos)[indice];
  if (leitura.comecar_pedaco) leitura.comecar_pedaco(parte, indice);
  const VisitarGravado& visitar_na_parte = leitura.visitar_na_parte[static_cast<size_t>(parte)];
  size_t entregues = 0, na_parte = 0;
  bool separado = false;  // desde um investimento que só vai na ordem
  auto visitar_ate_separar = [&](Investimento& investimento, std::string_view como_gravado) {
    if (!separado && leitura.so_na_ordem(investimento)) separado = true;
    if (separado) return;
    visitar_na_parte(investimento, como_gravado);
    ++na_parte;
  };
  const ArquivoParaLer& arquivo = passada->arquivos[parte];
  // Sem so_na_ordem, o leitor chama a parte direto, sem a volta acima.
  LeituraCanonica lido =
      leitura.so_na_ordem
          ? percorrer_pedaco(arquivo, pedaco, visitar_ate_separar, &entregues, leitura.nomes_por_pedaco)
          : percorrer_pedaco(arquivo, pedaco, visitar_na_parte, &entregues, leitura.nomes_por_pedaco);

  std::unique_lock trava(passada->trava);
  passada->vez_mudou.wait(trava, [&] { return passada->parar || passada->vez == indice; });
  bool releu = false;
  if (!passada->parar && lido == LeituraCanonica::aceita) {
    leitura.fechar_pedaco(parte);
    releu = separado;
    if (releu) lido = ler_resto_na_ordem(arquivo, pedaco, leitura, na_parte, &entregues);
  }
  if (passada->parar || lido != LeituraCanonica::aceita) {
    if (!passada->parar) {
      // Os que passaram adiante (fechados ou na ordem) antes de um desvio
      // na releitura não passam de novo.
      if (releu) passada->entregues += entregues;
      passada->fim = lido;
      passada->parte_que_falhou = parte;
      passada->parar = true;
      passada->vez_mudou.notify_all();
    }
    return false;
  }
  passada->entregues += entregues;
  ++passada->vez;
  passada->vez_mudou.notify_all();
  return true;
}

static void ler_pedacos(Passada* passada, int parte) {
  try {
    while (ler_proximo_pedaco(passada, parte)) {
    }
  } catch (...) {
    // Não é escondida: a thread principal a lança de novo, depois de
    // esperar por esta.
    std::lock_guard trava(passada->trava);
    if (!passada->excecao) passada->excecao = std::current_exception();
    passada->parar = true;
    passada->vez_mudou.notify_all();
  }
}

// Uma passada inteira na ordem, pela leitura de sempre, a partir do
// investimento `desde` (os anteriores já passaram adiante).
static bool passar_na_ordem(const ArquivoParaLer& arquivo, const LeituraEmPartes& leitura, size_t desde,
                            std::string* erro) {
  auto visitar = [&](Investimento& investimento, std::string_view como_gravado) {
    if (desde > 0) --desde;
    else leitura.visitar_na_ordem(investimento, como_gravado);
  };
  return ler_registros(arquivo, visitar, erro);
}

// Uma passada em partes. *desviou diz se um pedaço se desviou da forma
// escrita (e o resto foi na ordem): as passadas seguintes nem tentam.
static bool passar_em_partes(const ArquivoParaLer (&arquivos)[PARTES], const std::vector<Pedaco>& pedacos,
                             const LeituraEmPartes& leitura, bool* desviou, std::string* erro) {
  Passada passada;
  passada.pedacos = &pedacos;
  passada.leitura = &leitura;
  passada.arquivos = arquivos;
  // Uma thread que o sistema não dá (limite de processos) só deixa os
  // pedaços para as outras partes, e a principal lê o que sobrar sozinha, do
  // mesmo jeito. Um arquivo de poucos pedaços não ganha uma thread para cada
  // núcleo: as que sobrassem nasceriam só para sair.
  std::thread threads[PARTES];
  const int partes = std::min(contar_partes(), static_cast<int>(std::min(pedacos.size(), size_t{PARTES})));
  for (int parte = 1; parte < partes; ++parte)
    (void)criar_thread_da_parte([&passada, parte] { ler_pedacos(&passada, parte); }, &threads[parte]);
  ler_pedacos(&passada, 0);
  for (std::thread& thread : threads)
    if (thread.joinable()) thread.join();
  if (passada.excecao) std::rethrow_exception(passada.excecao);
  switch (passada.fim) {
    case LeituraCanonica::aceita: return true;
    case LeituraCanonica::falha: *erro = arquivos[passada.parte_que_falhou].explicar_falha(); return false;
    case LeituraCanonica::desvio: break;
  }
  *desviou = true;
  return passar_na_ordem(arquivos[0], leitura, passada.entregues, erro);
}

bool ler_registros_em_partes(const ArquivoParaLer (&arquivos)[PARTES],
                             const std::vector<const LeituraEmPartes*>& passadas, std::string* erro) {
  std::vector<Pedaco> pedacos = cortar_em_pedacos(arquivos[0]);
  bool desviou = false;
  for (const LeituraEmPartes* leitura : passadas) {
    do {
      bool em_partes = !leitura->comecar || leitura->comecar();
      bool lido = em_partes && !pedacos.empty() && !desviou
                      ? passar_em_partes(arquivos, pedacos, *leitura, &desviou, erro)
                      : passar_na_ordem(arquivos[0], *leitura, 0, erro);
      if (!lido) return false;
    } while (leitura->repetir && leitura->repetir());
  }
  return true;
}
