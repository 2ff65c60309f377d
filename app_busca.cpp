// COFRALI: a busca pelo nome e a ordem das listagens da linha de comando.
#include "app_busca.h"

#include "app_sistema.h"
#include "app_texto.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <utf8proc.h>

// O que a utf8proc faz com cada caractere que não é ASCII: decompõe (as
// formas de compatibilidade também), dobra a caixa, tira as marcas e os
// invisíveis.
constexpr int DOBRA = UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK | UTF8PROC_IGNORE;

// Um caractere de fora do ASCII, dobrado. A decomposição de um caractere tem
// no máximo uns 18 pontos de código; um que não caiba fica como está.
static void dobrar_caractere(int32_t caractere, std::string_view original, std::string* dobrado) {
  utf8proc_int32_t pontos[24];
  int classe = 0;
  utf8proc_ssize_t quantos = utf8proc_decompose_char(caractere, pontos, 24, static_cast<utf8proc_option_t>(DOBRA), &classe);
  if (quantos < 0 || quantos > 24) {
    dobrado->append(original);
    return;
  }
  for (utf8proc_ssize_t i = 0; i < quantos; ++i) {
    utf8proc_uint8_t bytes[4];
    utf8proc_ssize_t tamanho = utf8proc_encode_char(pontos[i], bytes);
    dobrado->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(tamanho));
  }
}

// Quase todo nome é quase todo ASCII: as letras dele se dobram aqui, sem a
// utf8proc, e só os outros caracteres vão até ela.
void dobrar_texto(std::string_view texto, std::string* dobrado) {
  for (size_t pos = 0; pos < texto.size();) {
    unsigned char byte = static_cast<unsigned char>(texto[pos]);
    if (byte < 0x80) {
      dobrado->push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
      ++pos;
      continue;
    }
    size_t comeco = pos;
    int32_t caractere = decodificar_caractere(texto, &pos);
    std::string_view original = texto.substr(comeco, pos - comeco);
    if (caractere < 0) dobrado->append(original);
    else dobrar_caractere(caractere, original, dobrado);
  }
}

bool nome_contem(std::string_view nome, std::string_view procurado, std::string* rascunho) {
  rascunho->clear();
  dobrar_texto(nome, rascunho);
  return std::string_view(*rascunho).find(procurado) != std::string_view::npos;
}

std::optional<Ordem> ler_ordem(std::string_view nome) {
  if (nome == "valor") return Ordem::valor;
  if (nome == "nome") return Ordem::nome;
  if (nome == "id") return Ordem::id;
  return std::nullopt;
}

// O bit do sinal invertido: o menor int64 vira 0 e o maior, o maior uint64.
uint64_t chave_crescente(int64_t numero) { return static_cast<uint64_t>(numero) ^ (uint64_t{1} << 63); }
uint64_t chave_decrescente(int64_t numero) { return ~chave_crescente(numero); }

// A posição de cada par é única: ordenar por (chave, posição) dá a ordem
// estável sem pedir a memória extra de uma ordenação estável. Os pares são
// cortados em faixas, uma por núcleo (até oito), ordenadas ao mesmo tempo;
// a ordem inteira sai de juntá-las pelos menores de cada uma, sem um segundo
// vetor: quem precisa dela só a percorre. Uma thread que o sistema não dá
// deixa a faixa dela para a principal.
// Os pares vão a quem visita de 4096 em 4096.
constexpr size_t BLOCO = 4096;

// Quantas faixas, uma por núcleo (até oito), para `quantos` pares: uma só
// quando são poucos.
static size_t contar_faixas(size_t quantos) {
  return quantos < 65536 ? 1 : static_cast<size_t>(std::clamp(contar_nucleos(), 1, 8));
}

// Chama fazer(0), ..., fazer(faixas - 1) ao mesmo tempo, cada uma numa
// thread (a 0 na principal). Uma thread que o sistema não dá deixa a faixa
// dela para a principal.
static void fazer_em_faixas(size_t faixas, const std::function<void(size_t faixa)>& fazer) {
  std::vector<std::thread> threads(faixas);
  std::vector<bool> na_principal(faixas, true);
  for (size_t i = 1; i < faixas; ++i)
    na_principal[i] = !!criar_thread_sem_sinais([&fazer, i] { fazer(i); }, &threads[i]);
  for (size_t i = 0; i < faixas; ++i)
    if (na_principal[i]) fazer(i);
  for (std::thread& thread : threads)
    if (thread.joinable()) thread.join();
}

// Os pares vão para faixas de chaves (as divisas tiradas de uma amostra
// deles), no lugar, como os baldes de uma ordenação por raiz: cada par
// que está na faixa errada troca de lugar com o próximo da faixa dele. Cada
// faixa é ordenada ao mesmo tempo que as outras, e a ordem inteira é uma
// faixa depois da outra: juntar faixas ordenadas, cada uma com chaves de
// todo o intervalo, comparava as cabeças delas a cada par, e na ordem dos
// nomes, com muitos empates nos 8 primeiros bytes, ia aos nomes inteiros a
// cada comparação (300 ms em um milhão). Os pares de uma chave ficam numa
// faixa só.
template <typename Antes>
static void percorrer_ordenados(ChaveDaOrdem* pares, size_t quantos, Antes antes, const VisitarOrdenados& visitar) {
  const size_t faixas = contar_faixas(quantos);
  constexpr size_t AMOSTRA_POR_FAIXA = 64;
  std::vector<uint64_t> amostra, divisas;
  for (size_t i = 0; faixas > 1 && i < AMOSTRA_POR_FAIXA * faixas; ++i)
    amostra.push_back(pares[i * quantos / (AMOSTRA_POR_FAIXA * faixas)].chave);
  std::sort(amostra.begin(), amostra.end());
  for (size_t faixa = 1; faixa < faixas; ++faixa) divisas.push_back(amostra[faixa * AMOSTRA_POR_FAIXA]);
  auto faixa_de = [&divisas](uint64_t chave) {
    return static_cast<size_t>(std::upper_bound(divisas.begin(), divisas.end(), chave) - divisas.begin());
  };
  std::vector<size_t> comecos(faixas + 1, 0);
  for (size_t i = 0; i < quantos; ++i) ++comecos[faixa_de(pares[i].chave) + 1];
  for (size_t faixa = 0; faixa < faixas; ++faixa) comecos[faixa + 1] += comecos[faixa];
  std::vector<size_t> proximos(comecos.begin(), comecos.end() - 1);
  for (size_t faixa = 0; faixa < faixas; ++faixa) {
    while (proximos[faixa] < comecos[faixa + 1]) {
      ChaveDaOrdem par = pares[proximos[faixa]];
      for (size_t destino; (destino = faixa_de(par.chave)) != faixa;) std::swap(par, pares[proximos[destino]++]);
      pares[proximos[faixa]++] = par;
    }
  }
  fazer_em_faixas(faixas, [&](size_t faixa) { std::sort(pares + comecos[faixa], pares + comecos[faixa + 1], antes); });
  for (size_t i = 0; i < quantos; i += BLOCO)
    visitar(std::span<const ChaveDaOrdem>(pares + i, std::min(BLOCO, quantos - i)));
}

// Quase sempre a chave e a posição cabem juntas num número de 64 bits: um
// milhão de posições pedem 20 bits, e os valores e os ids de uma lista de
// verdade variam bem menos que 2^44 do menor ao maior. Então cada par vira
// (chave - menor) << bits da posição | posição, no lugar dele (8 dos 12
// bytes), e a ordenação é por raiz, dos algarismos baixos aos altos (LSD), em
// algarismos de 11 bits, só nos bits da chave: ela é estável, e a posição,
// que já vem crescente, fica em ordem nos empates. Duas ou três passadas
// pelos números no lugar das comparações de uma ordenação por comparação (um
// milhão de pares em ordem de valor: uns 14 ms, contra 60 a 80 ms do
// std::sort em oito faixas e da junção delas).
constexpr int BITS_DO_ALGARISMO = 11;

// A posição de cada par é única: no empate, ela desempata.
static bool pelos_numeros(const ChaveDaOrdem& a, const ChaveDaOrdem& b) {
  return a.chave != b.chave ? a.chave < b.chave : a.posicao < b.posicao;
}

static int contar_bits(uint64_t numero) { return numero == 0 ? 0 : 64 - __builtin_clzll(numero); }

// Os números empacotados, ordenados pelos bits da chave; `outro` tem lugar
// para outros tantos. Cada passada conta os algarismos e distribui os
// números em faixas ao mesmo tempo: a faixa f põe os dela, em cada balde,
// depois dos das faixas anteriores, e a ordem continua estável.
static void ordenar_por_raiz(uint64_t* numeros, uint64_t* outro, size_t quantos, int bits_da_posicao,
                             int bits_da_chave) {
  constexpr size_t BALDES = size_t{1} << BITS_DO_ALGARISMO;
  const size_t faixas = contar_faixas(quantos);
  std::vector<size_t> contagens(faixas * BALDES);
  uint64_t* de = numeros;
  uint64_t* para = outro;
  for (int bit = bits_da_posicao; bit < bits_da_posicao + bits_da_chave; bit += BITS_DO_ALGARISMO) {
    auto balde = [bit](uint64_t numero) { return static_cast<size_t>(numero >> bit) & (BALDES - 1); };
    fazer_em_faixas(faixas, [&](size_t faixa) {
      size_t* contagem = &contagens[faixa * BALDES];
      std::fill(contagem, contagem + BALDES, 0);
      for (size_t i = quantos * faixa / faixas; i < quantos * (faixa + 1) / faixas; ++i) ++contagem[balde(de[i])];
    });
    size_t soma = 0;
    for (size_t b = 0; b < BALDES; ++b)
      for (size_t faixa = 0; faixa < faixas; ++faixa) soma += std::exchange(contagens[faixa * BALDES + b], soma);
    fazer_em_faixas(faixas, [&](size_t faixa) {
      size_t* proximo = &contagens[faixa * BALDES];
      for (size_t i = quantos * faixa / faixas; i < quantos * (faixa + 1) / faixas; ++i)
        para[proximo[balde(de[i])]++] = de[i];
    });
    std::swap(de, para);
  }
  if (de != numeros) std::memcpy(numeros, de, quantos * sizeof(uint64_t));
}

void percorrer_pelos_numeros(Crescente<ChaveDaOrdem>* chaves, const VisitarOrdenados& visitar) {
  const size_t quantas = chaves->tamanho;
  uint64_t menor = UINT64_MAX, maior = 0;
  uint32_t ultima = 0;
  bool em_ordem = true;  // os ids de um arquivo que só o programa gravou já vêm assim
  for (size_t i = 0; i < quantas; ++i) {
    em_ordem = em_ordem && (i == 0 || chaves->dados[i - 1].chave <= chaves->dados[i].chave);
    menor = std::min(menor, chaves->dados[i].chave);
    maior = std::max(maior, chaves->dados[i].chave);
    ultima = std::max(ultima, chaves->dados[i].posicao);
  }
  const int bits_da_posicao = contar_bits(ultima);
  const int bits_da_chave = quantas == 0 ? 0 : contar_bits(maior - menor);
  if (em_ordem || bits_da_posicao + bits_da_chave > 64) {
    if (!em_ordem) percorrer_ordenados(chaves->dados.get(), quantas, pelos_numeros, visitar);
    for (size_t i = 0; em_ordem && i < quantas; i += BLOCO)
      visitar(std::span<const ChaveDaOrdem>(chaves->dados.get() + i, std::min(BLOCO, quantas - i)));
    chaves->tamanho = 0;
    return;
  }
  // Da frente para trás, cada número é escrito onde o par dele (e os
  // anteriores) já foram lidos. O segundo vetor da ordenação vem logo
  // depois, na mesma memória, que cresce só o que falta.
  static_assert(sizeof(ChaveDaOrdem) >= sizeof(uint64_t));
  for (size_t i = 0; i < quantas; ++i) {
    const ChaveDaOrdem par = chaves->dados[i];
    const uint64_t numero = (par.chave - menor) << bits_da_posicao | par.posicao;
    std::memcpy(reinterpret_cast<char*>(chaves->dados.get()) + i * sizeof numero, &numero, sizeof numero);
  }
  crescer_para(chaves, (2 * quantas * sizeof(uint64_t) + sizeof(ChaveDaOrdem) - 1) / sizeof(ChaveDaOrdem));
  chaves->tamanho = 0;
  // A memória do malloc é alinhada para qualquer tipo: os pares é que não são.
  void* memoria = reinterpret_cast<char*>(chaves->dados.get());
  uint64_t* numeros = static_cast<uint64_t*>(memoria);
  ordenar_por_raiz(numeros, numeros + quantas, quantas, bits_da_posicao, bits_da_chave);
  const uint64_t da_posicao = (uint64_t{1} << bits_da_posicao) - 1;
  std::vector<ChaveDaOrdem> bloco;
  bloco.reserve(BLOCO);
  for (size_t i = 0; i < quantas; i += BLOCO) {
    bloco.clear();
    for (size_t j = i; j < std::min(quantas, i + BLOCO); ++j)
      bloco.push_back(
          ChaveDaOrdem{(numeros[j] >> bits_da_posicao) + menor, static_cast<uint32_t>(numeros[j] & da_posicao)});
    visitar(bloco);
  }
}

uint64_t chave_do_nome(std::string_view dobrado) {
  uint64_t chave = 0;
  for (size_t i = 0; i < 8; ++i)
    chave = chave << 8 | (i < dobrado.size() ? static_cast<unsigned char>(dobrado[i]) : 0u);
  return chave;
}

// Cada nome guardado é o anexo (8 bytes), o tamanho dele (4) e os bytes.
uint64_t guardar_nome_dobrado(std::string_view dobrado, uint64_t anexo, std::string* nomes) {
  uint64_t onde = nomes->size();
  uint32_t tamanho = static_cast<uint32_t>(dobrado.size());
  nomes->append(reinterpret_cast<const char*>(&anexo), sizeof anexo);
  nomes->append(reinterpret_cast<const char*>(&tamanho), sizeof tamanho);
  nomes->append(dobrado);
  return onde;
}

uint64_t ler_anexo_do_nome(std::string_view nomes, uint64_t onde) {
  uint64_t anexo;
  std::memcpy(&anexo, nomes.data() + onde, sizeof anexo);
  return anexo;
}

static std::string_view ler_nome_guardado(std::string_view nomes, uint64_t onde) {
  uint32_t tamanho;
  std::memcpy(&tamanho, nomes.data() + onde + sizeof(uint64_t), sizeof tamanho);
  return nomes.substr(onde + sizeof(uint64_t) + sizeof tamanho, tamanho);
}

// Os bytes do UTF-8 comparados um a um dão a ordem dos pontos de código. A
// chave resolve quase toda comparação sem ir aos nomes, que estão espalhados
// pela memória: com os nomes a cada comparação, ordenar um milhão levava
// uns 300 ms.
void percorrer_pelos_nomes(ChaveDaOrdem* chaves, size_t quantas, std::string_view nomes, const uint64_t* onde,
                           const VisitarOrdenados& visitar) {
  percorrer_ordenados(
      chaves, quantas,
      [nomes, onde](const ChaveDaOrdem& a, const ChaveDaOrdem& b) {
        if (a.chave != b.chave) return a.chave < b.chave;
        int comparacao = ler_nome_guardado(nomes, onde[a.posicao]).compare(ler_nome_guardado(nomes, onde[b.posicao]));
        return comparacao != 0 ? comparacao < 0 : a.posicao < b.posicao;
      },
      visitar);
}
