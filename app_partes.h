// COFRALI: um arquivo grande lido em partes ao mesmo tempo.
//
// A forma escrita pode ser cortada em qualquer divisa entre dois registros
// (app_json.h), e cada pedaço se lê por si. Um arquivo grande é cortado em
// pedaços de cerca de 256 KiB, e algumas threads (duas a oito, conforme os
// núcleos que o processo pode usar, e nunca mais que os pedaços) os leem,
// cada uma com o seu estado (a sua parte); o que cada pedaço juntou passa
// adiante na ordem do arquivo, um pedaço de cada vez. Um arquivo pequeno, com
// um registro enorme, ou que não está na forma escrita do começo ao fim, é
// lido na ordem, numa thread só, como sempre.
//
// Quem lê diz só o que cada parte junta (dividir_em_partes): o tipo do que
// uma parte junta num pedaço, como um registro entra nele e como ele passa
// adiante. O resto (quantas partes, o alinhamento de cada uma, quando um
// pedaço fecha) fica aqui dentro. Por baixo, uma passada é uma
// LeituraEmPartes, que diz o que fazer com cada registro em cada parte, e o
// que fazer quando o pedaço fecha ou é jogado fora.
#pragma once

#include "app_investimento.h"
#include "app_json.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

/// Quantas partes uma leitura pode ter: 0 é a thread principal, as outras
/// têm uma thread cada. Com oito, listar um milhão de registros custa pouco
/// mais que ler o arquivo duas vezes e escrever a saída, num pico de 6 MiB;
/// com mais, a listagem ainda encurta, mas cada parte a mais guarda mais um
/// pedaço na memória e toma mais um núcleo de uma máquina que tem outras
/// coisas a fazer.
constexpr int PARTES = 8;

/// Uma passada pelo arquivo, lida em partes.
struct LeituraEmPartes {
  /// Antes da passada, na thread principal. false pede a passada inteira na
  /// ordem, com `visitar_na_ordem`. Vazia: em partes.
  std::function<bool()> comecar;
  /// Cada investimento de um pedaço, na thread da parte (todas ao mesmo
  /// tempo), com o texto dele no arquivo: a de índice `parte` só pode mexer
  /// no que é dessa parte. Pode levar o investimento. Uma função por parte,
  /// que o leitor chama direto: num arquivo de um milhão de registros, cada
  /// salto a mais por registro aparece no tempo. visitar_em_cada_parte as põe.
  std::array<VisitarGravado, PARTES> visitar_na_parte;
  /// Depois de cada pedaço, na ordem do arquivo, um pedaço de cada vez (na
  /// thread da parte que o leu): o que a parte juntou nele passa adiante. Um
  /// pedaço que não vale (o arquivo se desviou da forma escrita nele, ou
  /// outra parte falhou) não fecha, e nenhum outro fecha depois dele na
  /// mesma passada: o que as partes juntaram nele fica de fora.
  std::function<void(int parte)> fechar_pedaco;
  /// Quantos investimentos do começo de cada pedaço chegam a
  /// `visitar_na_parte` com o nome; os outros chegam com o nome vazio, que o
  /// leitor só confere, sem decodificar. Quem só soma ou copia o texto
  /// gravado não precisa de nome nenhum; a tela inicial, só dos cinco
  /// primeiros de cada pedaço. Na ordem, todos chegam com o nome.
  size_t nomes_por_pedaco = SIZE_MAX;
  /// Se existe e diz true para um investimento (as partes a chamam ao
  /// mesmo tempo: só pode olhar para ele, e o nome dele pode vir vazio), a
  /// parte não o visita: na vez do pedaço, os anteriores fecham e o resto do
  /// pedaço vai na ordem.
  std::function<bool(const Investimento& investimento)> so_na_ordem;
  /// Cada investimento, na ordem, um de cada vez: todos quando a passada não
  /// é dividida; os que faltam depois do último pedaço fechado quando um
  /// pedaço se desvia da forma escrita; e o resto de um pedaço desde o
  /// primeiro que `so_na_ordem` separou.
  VisitarGravado visitar_na_ordem;
  /// Se existe, antes de cada pedaço, na thread da parte que vai lê-lo: o
  /// número do pedaço (0, 1, ...), os mesmos pedaços em todas as passadas de
  /// uma leitura. Quem junta algo pela posição dos registros no arquivo sabe
  /// assim onde o pedaço começa.
  std::function<void(int parte, size_t pedaco)> comecar_pedaco;
  /// Se existe, depois da passada, na thread principal: true pede a mesma
  /// passada de novo (com `comecar` de novo), sobre o mesmo arquivo aberto.
  std::function<bool()> repetir;
};

/// Põe em cada parte de leitura->visitar_na_parte a chamada
/// visitar(parte, investimento, como_gravado).
template <typename Visitar>
void visitar_em_cada_parte(LeituraEmPartes* leitura, Visitar visitar) {
  for (int parte = 0; parte < PARTES; ++parte)
    leitura->visitar_na_parte[static_cast<size_t>(parte)] =
        [visitar, parte](Investimento& investimento, std::string_view como_gravado) {
          visitar(parte, investimento, como_gravado);
        };
}

/// Faz cada passada de `passadas`, uma depois da outra, sobre o mesmo arquivo
/// aberto (`arquivos` são vistas dele, uma para cada parte, cada uma com
/// a sua explicação de falha). Devolve false, com *erro, se o arquivo não é
/// uma lista de investimentos ou não pôde ser lido. Uma exceção de quem
/// visita (falta de memória) sai daqui, na thread principal, depois que as
/// outras partes pararam.
bool ler_registros_em_partes(const ArquivoParaLer (&arquivos)[PARTES],
                             const std::vector<const LeituraEmPartes*>& passadas, std::string* erro);

// ---------------------------------------------------------------------------
// O que cada parte junta

/// O que uma parte junta, numa linha de cache própria: as threads mudam o
/// seu a cada registro (o tamanho de uma string, uma soma), e vizinhos eles
/// disputariam a mesma linha de cache, o que custava mais que o trabalho.
template <typename ResultadoDaParte>
struct alignas(64) ResultadoAlinhado {
  ResultadoDaParte resultado;
};

/// Chama visitar(argumentos..., investimento) ou, se ela pede o texto
/// gravado, visitar(argumentos..., investimento, como_gravado).
template <typename Visitar, typename... Argumentos>
void visitar_com_ou_sem_texto(Visitar& visitar, Investimento& investimento, std::string_view como_gravado,
                              Argumentos&... argumentos) {
  if constexpr (std::is_invocable_v<Visitar&, Argumentos&..., Investimento&, std::string_view>)
    visitar(argumentos..., investimento, como_gravado);
  else
    visitar(argumentos..., investimento);
}

/// Uma passada montada por dividir_em_partes: a LeituraEmPartes, para
/// percorrer_investimentos_em_partes, e o que cada parte junta, que a
/// passada usa enquanto existir.
template <typename ResultadoDaParte>
struct PassadaEmPartes {
  std::unique_ptr<std::array<ResultadoAlinhado<ResultadoDaParte>, PARTES>> partes;
  LeituraEmPartes leitura;
};

/// Uma passada em que cada parte junta um ResultadoDaParte (criado vazio):
/// `visitar(resultado, investimento)` põe cada investimento de um pedaço no
/// resultado da parte que o lê (nas threads, todas ao mesmo tempo: só mexe
/// nele, e pode levar o investimento); `juntar(resultado)`, na vez do
/// pedaço, na ordem do arquivo, passa adiante o que a parte juntou e deixa o
/// resultado como o próximo pedaço deve encontrá-lo. Onde a leitura vai na
/// ordem, cada investimento vai para `visitar_na_ordem(investimento)`. As
/// duas visitas podem pedir também o texto gravado do investimento, como
/// terceiro argumento. A leitura da passada devolvida pode ganhar ainda
/// `comecar`, `nomes_por_pedaco` e `so_na_ordem`.
template <typename ResultadoDaParte, typename Visitar, typename Juntar, typename VisitarNaOrdem>
PassadaEmPartes<ResultadoDaParte> dividir_em_partes(Visitar visitar, Juntar juntar, VisitarNaOrdem visitar_na_ordem) {
  PassadaEmPartes<ResultadoDaParte> passada;
  // Fora da passada, num lugar que não muda quando ela muda de lugar: as
  // visitas guardam o endereço de cada resultado.
  passada.partes = std::make_unique<std::array<ResultadoAlinhado<ResultadoDaParte>, PARTES>>();
  auto* partes = passada.partes.get();
  LeituraEmPartes& leitura = passada.leitura;
  for (size_t parte = 0; parte < PARTES; ++parte) {
    ResultadoDaParte* resultado = &(*partes)[parte].resultado;
    leitura.visitar_na_parte[parte] = [visitar, resultado](Investimento& investimento, std::string_view como_gravado) {
      visitar_com_ou_sem_texto(visitar, investimento, como_gravado, *resultado);
    };
  }
  leitura.fechar_pedaco = [partes, juntar](int parte) { juntar((*partes)[static_cast<size_t>(parte)].resultado); };
  leitura.visitar_na_ordem = [visitar_na_ordem](Investimento& investimento, std::string_view como_gravado) {
    visitar_com_ou_sem_texto(visitar_na_ordem, investimento, como_gravado);
  };
  return passada;
}

/// O mesmo, com a ordem pelo mesmo `visitar`, sobre um resultado só,
/// *na_ordem: o de todo o arquivo, em que `juntar` junta o de cada parte.
template <typename ResultadoDaParte, typename Visitar, typename Juntar>
PassadaEmPartes<ResultadoDaParte> dividir_em_partes(ResultadoDaParte* na_ordem, Visitar visitar, Juntar juntar) {
  return dividir_em_partes<ResultadoDaParte>(
      visitar, juntar, [visitar, na_ordem](Investimento& investimento, std::string_view como_gravado) {
        visitar_com_ou_sem_texto(visitar, investimento, como_gravado, *na_ordem);
      });
}
