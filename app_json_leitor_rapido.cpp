// COFRALI: o leitor rápido da forma escrita (app_json_leitor_rapido.h): os
// números, os nomes e os literais de um registro, a janela que anda pelo
// texto e as duas versões do laço, escolhidas conforme a CPU.
#include "app_json_leitor_rapido.h"

#include "app_json_forma.h"
#include "app_json_simd.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>

namespace {
struct Cursor {
  const char* atual;
  const char* fim;
};
}  // namespace

// O tamanho vem do literal: a comparação vira umas poucas instruções.
template <size_t N>
static inline bool consumir(Cursor* cursor, const char (&esperado)[N]) {
  constexpr size_t tamanho = N - 1;
  if (static_cast<size_t>(cursor->fim - cursor->atual) < tamanho || std::memcmp(cursor->atual, esperado, tamanho) != 0)
    return false;
  cursor->atual += tamanho;
  return true;
}

// Um inteiro de 64 bits como to_chars o escreve: sem zeros à esquerda nem "-0".
static bool consumir_inteiro_qualquer(Cursor* cursor, int64_t* numero) {
  bool negativo = cursor->atual < cursor->fim && *cursor->atual == '-';
  const char* inicio = cursor->atual + negativo;
  uint64_t oito = carregar_oito(inicio, cursor->fim);
  int algarismos = contar_algarismos(oito);
  uint64_t absoluto = 0;
  if (algarismos == 0) return false;
  if (algarismos < 8) {
    absoluto = converter_algarismos(oito, algarismos);
  } else {
    // Oito algarismos ou mais: raros, vão um a um. 19 cabem em 64 bits sem
    // sinal; um 20º já é demais para qualquer int64_t.
    algarismos = 0;
    while (inicio + algarismos < cursor->fim && algarismos <= 19 && inicio[algarismos] >= '0' &&
           inicio[algarismos] <= '9')
      absoluto = absoluto * 10 + static_cast<uint64_t>(inicio[algarismos++] - '0');
    if (algarismos > 19) return false;
  }
  if (*inicio == '0' && (algarismos > 1 || negativo)) return false;
  if (absoluto > static_cast<uint64_t>(INT64_MAX) + negativo) return false;
  *numero = negativo ? static_cast<int64_t>(0 - absoluto) : static_cast<int64_t>(absoluto);
  cursor->atual = inicio + algarismos;
  return true;
}

// O caso de quase todo número, positivo e com menos de oito algarismos, fica
// aqui, dentro do laço do registro; o resto vai a consumir_inteiro_qualquer.
static inline bool consumir_inteiro(Cursor* cursor, int64_t* numero) {
  uint64_t oito = carregar_oito(cursor->atual, cursor->fim);
  int algarismos = contar_algarismos(oito);
  if (algarismos == 0 || algarismos == 8 || ((oito & 0xff) == '0' && algarismos > 1))
    return consumir_inteiro_qualquer(cursor, numero);
  *numero = static_cast<int64_t>(converter_algarismos(oito, algarismos));
  cursor->atual += algarismos;
  return true;
}

// O valor de cada byte como algarismo hexadecimal minúsculo, ou 0x10 se ele
// não é um: quatro consultas e um OU dizem se o escape inteiro serve.
static constexpr auto VALOR_HEXADECIMAL = [] {
  std::array<uint8_t, 256> valores{};
  valores.fill(0x10);
  for (int c = '0'; c <= '9'; ++c) valores[static_cast<size_t>(c)] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) valores[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 10);
  return valores;
}();

// Quatro algarismos hexadecimais minúsculos, como o escritor os põe.
static bool consumir_hexadecimal(Cursor* cursor, uint32_t* numero) {
  if (cursor->fim - cursor->atual < 4) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(cursor->atual);
  uint32_t a = VALOR_HEXADECIMAL[p[0]], b = VALOR_HEXADECIMAL[p[1]], c = VALOR_HEXADECIMAL[p[2]],
           d = VALOR_HEXADECIMAL[p[3]];
  if ((a | b | c | d) & 0x10) return false;
  *numero = a << 12 | b << 8 | c << 4 | d;
  cursor->atual += 4;
  return true;
}

// O caractere de um \u, que o escritor só usa para o que não tem escape curto
// nem é ASCII imprimível, com os acima de U+FFFF em par substituto.
static bool consumir_escape_unicode(Cursor* cursor, uint32_t* caractere) {
  if (!consumir_hexadecimal(cursor, caractere)) return false;
  if (*caractere >= 0xd800 && *caractere < 0xdc00) {
    uint32_t baixo;
    if (!consumir(cursor, "\\u") || !consumir_hexadecimal(cursor, &baixo) || baixo < 0xdc00 || baixo >= 0xe000)
      return false;
    *caractere = 0x10000 + ((*caractere - 0xd800) << 10) + (baixo - 0xdc00);
    return true;
  }
  bool curto = *caractere == '\b' || *caractere == '\f' || *caractere == '\n' || *caractere == '\r' ||
               *caractere == '\t';
  bool imprimivel = *caractere >= 0x20 && *caractere < 0x7f;
  bool substituto_baixo = *caractere >= 0xdc00 && *caractere < 0xe000;
  return !curto && !imprimivel && !substituto_baixo;
}

// O caractere em UTF-8 a partir de destino; devolve quantos bytes escreveu.
// Aqui, e não na utf8proc: quase todo nome tem acentos, e esta conta está no
// laço mais quente da leitura (bench/medir.py mede a leitura de 1 milhão).
static inline size_t codificar_utf8(uint32_t caractere, char* destino) {
  auto* d = reinterpret_cast<unsigned char*>(destino);
  if (caractere < 0x80) {
    d[0] = static_cast<unsigned char>(caractere);
    return 1;
  }
  if (caractere < 0x800) {
    d[0] = static_cast<unsigned char>(0xc0 | caractere >> 6);
    d[1] = static_cast<unsigned char>(0x80 | (caractere & 0x3f));
    return 2;
  }
  if (caractere < 0x10000) {
    d[0] = static_cast<unsigned char>(0xe0 | caractere >> 12);
    d[1] = static_cast<unsigned char>(0x80 | (caractere >> 6 & 0x3f));
    d[2] = static_cast<unsigned char>(0x80 | (caractere & 0x3f));
    return 3;
  }
  d[0] = static_cast<unsigned char>(0xf0 | caractere >> 18);
  d[1] = static_cast<unsigned char>(0x80 | (caractere >> 12 & 0x3f));
  d[2] = static_cast<unsigned char>(0x80 | (caractere >> 6 & 0x3f));
  d[3] = static_cast<unsigned char>(0x80 | (caractere & 0x3f));
  return 4;
}

// O que a CPU tem decide, uma vez, as duas escolhas: a varredura dos trechos
// longos de um nome e a versão do laço (percorrer_forma_canonica, no fim).
static bool instrucoes_largas = cpu_tem_avx2();
static CopiarComunsLongos copiar_comuns_longos =
    instrucoes_largas ? copiar_comuns_longos_avx2 : copiar_comuns_longos_em_blocos;

bool usar_instrucoes_largas(bool usar) {
  bool tem = cpu_tem_avx2();
  instrucoes_largas = usar && tem;
  copiar_comuns_longos = instrucoes_largas ? copiar_comuns_longos_avx2 : copiar_comuns_longos_em_blocos;
  return tem || !usar;
}

// Se o escape que começa em p é um \u00hh de U+0080 a U+00FF; em *alto e
// *baixo, os dois algarismos hexadecimais do fim.
static inline bool eh_escape_latino(const char* p, uint32_t* alto, uint32_t* baixo) {
  *alto = VALOR_HEXADECIMAL[static_cast<unsigned char>(p[4])];
  *baixo = VALOR_HEXADECIMAL[static_cast<unsigned char>(p[5])];
  return std::memcmp(p, "\\u00", 4) == 0 && *alto >= 8 && *alto < 0x10 && *baixo < 0x10;
}

// Quase todo nome cabe em 64 bytes, e os escapes que ele tem são os das
// letras acentuadas (\u00hh, de U+0080 a U+00FF). Esses vão por aqui: as
// aspas, as barras e o que não é ASCII imprimível dos 64 bytes marcados de
// uma vez, e o nome decodificado escape a escape, de barra em barra, sem
// voltar a olhar bloco nenhum. Ao fim da varredura de sempre, cada parada
// pedia uma decisão (aspas ou escape?) que a CPU não acerta; aqui sobra uma
// por nome. Qualquer outra coisa (um nome mais longo, outro escape, um byte
// que não cabe na forma escrita, o fim do texto perto) devolve false sem
// mexer no cursor, e consumir_texto decide. Sem `decodificar`, as barras só
// são conferidas, nada é copiado, e o nome fica vazio.
#if defined(__SSE2__)
template <bool LARGAS>
static bool consumir_nome_curto(Cursor* cursor, std::string* nome, bool decodificar) {
  const char* p = cursor->atual;
  if (cursor->fim - p < 128) return false;
  MarcasDoNome marcas;
  if constexpr (LARGAS) marcas = marcar_nome_avx2(p);
  else marcas = marcar_nome(p);
  if (marcas.aspas == 0) return false;
  unsigned fim_do_nome = static_cast<unsigned>(__builtin_ctzll(marcas.aspas));
  uint64_t antes = (uint64_t{1} << fim_do_nome) - 1;
  if (marcas.fora & antes) return false;
  uint64_t barras = marcas.barras & antes;
  uint32_t alto_hex, baixo_hex;
  if (!decodificar) {
    // Só conferido: cada barra tem de abrir um escape que a decodificação
    // aceitaria, e nada é escrito.
    if (barras >> 59 == 0) {
      if (barras != 0 && !conferir_escapes_latinos<LARGAS>(p, barras)) return false;
    } else {
      for (; barras != 0; barras &= barras - 1)
        if (!eh_escape_latino(p + __builtin_ctzll(barras), &alto_hex, &baixo_hex)) return false;
    }
    nome->clear();
    cursor->atual = p + fim_do_nome + 1;
    return true;
  }
  // Cada trecho comum vai com uma cópia de 64 bytes, de tamanho fixo: o que
  // passa do trecho é sobrescrito pelo seguinte ou fica de fora do nome.
  char decodificado[128];
  size_t usados = 0;
  unsigned de = 0;
  for (; barras != 0; barras &= barras - 1) {
    unsigned barra = static_cast<unsigned>(__builtin_ctzll(barras));
    std::memcpy(decodificado + usados, p + de, 64);
    usados += barra - de;
    if (!eh_escape_latino(p + barra, &alto_hex, &baixo_hex)) return false;
    decodificado[usados] = static_cast<char>(0xc0 | alto_hex >> 2);
    decodificado[usados + 1] = static_cast<char>(0x80 | (alto_hex & 3) << 4 | baixo_hex);
    usados += 2;
    de = barra + 6;  // os quatro algarismos não são barras: a próxima vem depois
  }
  std::memcpy(decodificado + usados, p + de, 64);
  usados += fim_do_nome - de;
  // O nome é reaproveitado de um registro para o outro: quando o novo cabe no
  // tamanho que ele já tem, basta copiar por cima e encolher, sem a volta
  // genérica do assign (que confere se o texto vem do próprio nome).
  if (usados <= nome->size()) {
    std::memcpy(nome->data(), decodificado, usados);
    nome->resize(usados);
  } else {
    nome->assign(decodificado, usados);
  }
  cursor->atual = p + fim_do_nome + 1;
  return true;
}
#else
template <bool LARGAS>
static bool consumir_nome_curto(Cursor*, std::string*, bool) { return false; }
#endif

// A divisa é o fim de um registro, o separador e o começo do seguinte.
static const std::string DIVISA = std::string(FECHA_REGISTRO) + ENTRE_REGISTROS + ANTES_DO_ID;

// O rascunho cresce até ter lugar para mais `minimo` bytes depois dos
// `usados`. Um nome comum cresce dobrando. Passando de 64 KiB, o nome é de
// um registro enorme (editado à mão), e o rascunho vai de uma vez ao maior
// tamanho que o nome ainda pode ter, o resto do registro na janela (até a
// próxima divisa), numa memória nova do tamanho exato: dobrando, ele chegaria
// ao dobro do nome, e a última cópia teria os dois na memória ao mesmo tempo.
static void crescer_rascunho(std::string* rascunho, size_t usados, const Cursor& cursor, size_t minimo) {
  if (rascunho->size() >= usados + minimo) return;
  size_t alvo = 2 * usados + 64;
  if (usados >= (size_t{64} << 10)) {
    std::string_view resto(cursor.atual, static_cast<size_t>(cursor.fim - cursor.atual));
    alvo = usados + std::max(std::min(resto.find(DIVISA), resto.size()), minimo);
  }
  if (alvo > rascunho->capacity()) {
    std::string maior;
    maior.reserve(alvo);
    maior.assign(*rascunho, 0, usados);
    rascunho->swap(maior);
  }
  rascunho->resize(alvo);
}

// Um texto como acrescentar_texto_json o escreve, decodificado no começo de
// *rascunho, com o tamanho em *tamanho. O rascunho é o próprio nome do
// investimento que o leitor reaproveita de um registro para o outro: a
// capacidade só cresce, nenhum nome pede memória nova, e o nome decodificado
// não é copiado de novo.
template <bool LARGAS>
static bool consumir_texto(Cursor* cursor, std::string* rascunho, size_t* tamanho, bool decodificar) {
  if (!consumir(cursor, "\"")) return false;
  if (consumir_nome_curto<LARGAS>(cursor, rascunho, decodificar)) {
    *tamanho = rascunho->size();
    return true;
  }
  size_t usados = 0;
  for (;;) {
    crescer_rascunho(rascunho, usados, *cursor, BLOCO);
    int comuns = copiar_comuns(cursor->atual, cursor->fim, rascunho->data() + usados);
    usados += static_cast<size_t>(comuns);
    cursor->atual += comuns;
    // Um trecho longo vai até onde cabe no rascunho; se passa, ele cresce
    // e a varredura segue.
    for (size_t espaco = 0, copiados = 0; comuns == BLOCO && copiados == espaco && cursor->atual < cursor->fim;) {
      crescer_rascunho(rascunho, usados, *cursor, 2 * BLOCO);
      espaco = std::min(static_cast<size_t>(cursor->fim - cursor->atual), rascunho->size() - usados);
      copiados = copiar_comuns_longos(cursor->atual, cursor->atual + espaco, rascunho->data() + usados);
      usados += copiados;
      cursor->atual += copiados;
    }
    if (consumir(cursor, "\"")) {
      *tamanho = usados;
      return true;
    }
    crescer_rascunho(rascunho, usados, *cursor, 4);
    // O escape mais comum de todos, o das letras acentuadas (U+0080 a
    // U+00FF, sempre \u00hh), vai direto a dois bytes de UTF-8.
    if (cursor->fim - cursor->atual >= 6 && std::memcmp(cursor->atual, "\\u00", 4) == 0) {
      uint32_t alto = VALOR_HEXADECIMAL[static_cast<unsigned char>(cursor->atual[4])];
      uint32_t baixo = VALOR_HEXADECIMAL[static_cast<unsigned char>(cursor->atual[5])];
      if (alto >= 8 && alto < 0x10 && baixo < 0x10) {
        rascunho->data()[usados] = static_cast<char>(0xc0 | alto >> 2);
        rascunho->data()[usados + 1] = static_cast<char>(0x80 | (alto & 3) << 4 | baixo);
        usados += 2;
        cursor->atual += 6;
        continue;
      }
    }
    if (!consumir(cursor, "\\") || cursor->atual == cursor->fim) return false;
    uint32_t caractere;
    switch (char escape = *cursor->atual++) {
      case '"': case '\\': caractere = static_cast<uint32_t>(escape); break;
      case 'b': caractere = '\b'; break;
      case 'f': caractere = '\f'; break;
      case 'n': caractere = '\n'; break;
      case 'r': caractere = '\r'; break;
      case 't': caractere = '\t'; break;
      case 'u':
        if (!consumir_escape_unicode(cursor, &caractere)) return false;
        break;
      default: return false;
    }
    usados += codificar_utf8(caractere, rascunho->data() + usados);
  }
}

// Um registro sem membros extras; sem `com_nome`, o nome fica vazio. Um
// nome longo ou com escapes raros é decodificado mesmo assim, para ser
// conferido pelo caminho de sempre, e só então esvaziado.
template <bool LARGAS>
static bool consumir_investimento(Cursor* cursor, Investimento* investimento, bool com_nome) {
  size_t tamanho_do_nome;
  if (!consumir(cursor, ANTES_DO_ID) || !consumir_inteiro(cursor, &investimento->id) ||
      !consumir(cursor, ANTES_DO_NOME) ||
      !consumir_texto<LARGAS>(cursor, &investimento->nome, &tamanho_do_nome, com_nome) ||
      !consumir(cursor, ANTES_DO_VALOR) || !consumir_inteiro(cursor, &investimento->valor) ||
      !consumir(cursor, FECHA_REGISTRO))
    return false;
  investimento->nome.resize(com_nome ? tamanho_do_nome : 0);
  return true;
}

// O texto é lido aos pedaços numa janela pequena, que cabe no cache: um
// arquivo de qualquer tamanho custa a mesma memória. Cada pedaço é varrido só
// até a última divisa entre dois registros, '}, {"id": ', que na forma
// canônica não aparece em outro lugar (dentro de um nome toda aspa vem com
// barra invertida, e depois das aspas que fecham o nome vem ', "valor"'). O
// que passa da divisa espera o próximo pedaço. Um registro maior que a janela
// a faz crescer até caber: o arquivo que o programa gravou se lê de novo com
// a memória do maior registro, nunca com a do arquivo inteiro.
constexpr size_t TAMANHO_DA_JANELA = size_t{64} << 10;

// A janela é memória do malloc, e cresce com realloc: um bloco grande o glibc
// muda de tamanho trocando páginas de lugar (mremap), sem copiá-lo, e o
// registro enorme nunca está duas vezes na memória. Por isso ela pode crescer
// aos poucos, 1/16 de cada vez, e ficar do tamanho do registro.
using Janela = std::unique_ptr<char, decltype(&std::free)>;

static void crescer_janela(Janela* janela, size_t tamanho) {
  char* maior = static_cast<char*>(std::realloc(janela->get(), tamanho));
  if (maior == nullptr) throw std::bad_alloc();
  (void)janela->release();
  janela->reset(maior);
}

// Onde começa a última divisa do trecho que começa em `desde` ou depois
// (npos se não há). Procura de trás para a frente só o primeiro byte dela e
// só lá compara a divisa inteira: num registro longo, o rfind a compararia
// (uma chamada a memcmp) em cada byte do nome.
static size_t achar_ultima_divisa(std::string_view trecho, size_t desde) {
  auto inicio = std::make_reverse_iterator(trecho.begin() + static_cast<ptrdiff_t>(desde));
  for (auto p = trecho.rbegin(); (p = std::find(p, inicio, DIVISA[0])) != inicio; ++p) {
    size_t pos = static_cast<size_t>(inicio - p) - 1 + desde;
    if (trecho.substr(pos).starts_with(DIVISA)) return pos;
  }
  return std::string_view::npos;
}

template <bool LARGAS>
static inline __attribute__((always_inline)) LeituraCanonica percorrer_na_janela(const LerPedaco& ler,
                                                                                 const VisitarGravado& visitar,
                                                                                 size_t* entregues, size_t nomes) {
  Janela janela(nullptr, &std::free);
  size_t tamanho = TAMANHO_DA_JANELA;
  crescer_janela(&janela, tamanho);
  size_t inicio = 0, fim = 0;  // o trecho da janela ainda não varrido
  size_t conferido = 0;        // até onde se sabe que o registro incompleto é só ASCII imprimível
  bool acabou = false, abriu = false;
  Investimento investimento;
  *entregues = 0;
  while (!acabou) {
    char* dados = janela.get();
    std::memmove(dados, dados + inicio, fim - inicio);
    fim -= inicio;
    conferido = conferido > inicio ? conferido - inicio : 0;
    inicio = 0;
    if (fim == tamanho) {
      // Um registro maior que a janela. A forma escrita é toda de ASCII
      // imprimível: um byte fora dele não é registro nenhum, e a janela não
      // cresce atrás de lixo. Só o que chegou desde a última conferência é
      // conferido: um registro de megabytes não é relido a cada crescimento.
      if (std::any_of(dados + conferido, dados + fim, [](char c) { return c < 0x20 || c > 0x7e; }))
        return LeituraCanonica::desvio;
      conferido = fim;
      tamanho += tamanho / 16;
      crescer_janela(&janela, tamanho);
      dados = janela.get();
    }
    // O que sobrou da volta anterior não tem divisa inteira: a próxima, se
    // houver, termina no que chegar agora.
    size_t busca = fim < DIVISA.size() ? 0 : fim - DIVISA.size() + 1;
    ptrdiff_t lidos = ler(dados + fim, tamanho - fim);
    if (lidos < 0) return LeituraCanonica::falha;
    acabou = lidos == 0;
    fim += static_cast<size_t>(lidos);

    std::string_view trecho(dados, fim);
    if (!abriu && !trecho.empty() && !trecho.starts_with(ABRE_LISTA)) return LeituraCanonica::desvio;
    if (!acabou) {
      size_t divisa = achar_ultima_divisa(trecho, busca);
      if (divisa == std::string_view::npos) continue;
      trecho = trecho.substr(0, divisa + 1);
    }
    Cursor cursor{trecho.data(), trecho.data() + trecho.size()};
    if (!abriu && !consumir(&cursor, ABRE_LISTA)) return LeituraCanonica::desvio;
    abriu = true;
    while (cursor.atual < cursor.fim) {
      if (acabou && consumir(&cursor, FECHA_LISTA))
        return cursor.atual == cursor.fim ? LeituraCanonica::aceita : LeituraCanonica::desvio;
      if (*entregues > 0 && !consumir(&cursor, ENTRE_REGISTROS)) return LeituraCanonica::desvio;
      const char* comeco = cursor.atual;
      if (!consumir_investimento<LARGAS>(&cursor, &investimento, *entregues < nomes))
        return LeituraCanonica::desvio;
      visitar(investimento, std::string_view(comeco, static_cast<size_t>(cursor.atual - comeco)));
      ++*entregues;
    }
    inicio = static_cast<size_t>(cursor.atual - dados);
  }
  return LeituraCanonica::desvio;  // acabou sem o ']' final
}

// O laço inteiro existe em duas versões: a das instruções de sempre do
// x86-64 e uma com AVX2 e BMI (deslocamentos e contagens de bits sem
// registradores fixos, comparações de três operandos), escolhida na hora onde
// a CPU as tem. Tudo o que o laço chama por registro (números, literais, o
// nome) é expandido dentro de cada versão (flatten), para ser compilado com
// as instruções dela; o binário roda em qualquer x86-64.
__attribute__((flatten)) static LeituraCanonica percorrer_com_as_de_sempre(const LerPedaco& ler,
                                                                         const VisitarGravado& visitar,
                                                                         size_t* entregues, size_t nomes) {
  return percorrer_na_janela<false>(ler, visitar, entregues, nomes);
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((flatten, target("avx2,bmi,bmi2,popcnt,lzcnt"))) static LeituraCanonica percorrer_com_avx2(
    const LerPedaco& ler, const VisitarGravado& visitar, size_t* entregues, size_t nomes) {
  return percorrer_na_janela<true>(ler, visitar, entregues, nomes);
}
#else
static LeituraCanonica percorrer_com_avx2(const LerPedaco& ler, const VisitarGravado& visitar, size_t* entregues,
                                          size_t nomes) {
  return percorrer_com_as_de_sempre(ler, visitar, entregues, nomes);
}
#endif

LeituraCanonica percorrer_forma_canonica(const LerPedaco& ler, const VisitarGravado& visitar, size_t* entregues,
                                         size_t nomes) {
  return instrucoes_largas ? percorrer_com_avx2(ler, visitar, entregues, nomes)
                           : percorrer_com_as_de_sempre(ler, visitar, entregues, nomes);
}

bool achar_divisa(std::string_view trecho, Divisa* divisa) {
  size_t pos = trecho.find(DIVISA);
  if (pos == std::string_view::npos) return false;
  *divisa = Divisa{pos + std::strlen(FECHA_REGISTRO), pos + std::strlen(FECHA_REGISTRO) + std::strlen(ENTRE_REGISTROS)};
  return true;
}

// O pedaço vira uma lista inteira da forma escrita, com o '[' e o ']' que
// faltam postos em volta do que `ler` der.
LeituraCanonica percorrer_pedaco_canonico(const LerPedaco& ler, bool primeiro, bool ultimo,
                                          const VisitarGravado& visitar, size_t* entregues, size_t nomes) {
  bool falta_abrir = !primeiro, falta_fechar = !ultimo, acabou = false;
  auto ler_com_as_bordas = [&](char* destino, size_t espaco) -> ptrdiff_t {
    size_t postos = 0;
    if (falta_abrir) {
      destino[postos++] = ABRE_LISTA[0];
      falta_abrir = false;
    }
    if (!acabou && postos < espaco) {
      ptrdiff_t lidos = ler(destino + postos, espaco - postos);
      if (lidos < 0) return lidos;
      if (lidos > 0) return static_cast<ptrdiff_t>(postos) + lidos;
      acabou = true;
    }
    if (acabou && falta_fechar && postos < espaco) {
      destino[postos++] = FECHA_LISTA[0];
      falta_fechar = false;
    }
    return static_cast<ptrdiff_t>(postos);
  };
  return percorrer_forma_canonica(ler_com_as_bordas, visitar, entregues, nomes);
}

// O caminho dos nomes curtos olha 128 bytes de uma vez a partir do nome: um
// registro curto vai para o começo do rascunho, com folga depois dele (o que
// sobrou de outro registro, que a leitura não chega a usar: o nome acaba nas
// aspas dele), e tem de acabar onde o texto acabava. Um longo não passa por
// aquele caminho, e é lido onde está, sem uma cópia.
bool decodificar_registro_gravado(std::string_view como_gravado, Investimento* investimento, std::string* rascunho) {
  constexpr size_t FOLGA = 128, CURTO = 4096;
  const char* texto = como_gravado.data();
  size_t espaco = como_gravado.size();
  if (como_gravado.size() <= CURTO) {
    if (rascunho->size() < como_gravado.size() + FOLGA) rascunho->resize(como_gravado.size() + FOLGA, ' ');
    std::memcpy(rascunho->data(), como_gravado.data(), como_gravado.size());
    texto = rascunho->data();
    espaco = rascunho->size();
  }
  Cursor cursor{texto, texto + espaco};
  return consumir_investimento<false>(&cursor, investimento, true) && cursor.atual == texto + como_gravado.size();
}
