// COFRALI: as telas, as ações do menu e o laço do programa.
//
// O arquivo se lê de cima para baixo: a conversa com o usuário, as telas, as
// ações que mudam os investimentos, o menu (uma tabela) e, por último, a linha
// de comando (outra tabela) e o laço do programa. Cada ação lê o que precisa,
// monta a sua mudança e a entrega ao arquivo de dados (app_arquivo.h), e só
// então confirma na tela. Os erros viajam como valores: uma função que pode
// falhar devolve um Status e explica o motivo em *erro; só o laço do menu e a
// linha de comando os imprimem.
#include "app.h"

#include "app_arquivo.h"
#include "app_planilha.h"
#include "app_sistema.h"
#include "app_som.h"
#include "app_tabela.h"
#include "app_texto.h"
#include "utilidades.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>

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

// O investimento como as confirmações o mostram, à maneira de um dicionário
// do Python: {'id': 1, 'nome': 'celular', 'valor': 1500}, o nome citado com
// os escapes que o deixam inofensivo no terminal.
static std::string formatar_investimento(const Investimento& investimento) {
  // Montado numa string só, que cresce uma vez: um nome de megabytes não
  // fica várias vezes na memória nas concatenações.
  std::string texto = "{'id': " + std::to_string(investimento.id) + ", 'nome': ";
  texto.reserve(texto.size() + investimento.nome.size() + 2 + 40);  // as aspas e o valor cabem
  acrescentar_citado(&texto, investimento.nome);
  texto += ", 'valor': " + std::to_string(investimento.valor) + "}";
  return texto;
}

static std::string contar_investimentos(size_t quantos) {
  return std::to_string(quantos) + (quantos == 1 ? " investimento" : " investimentos");
}

// A linha verde com a soma dos valores.
static void exibir_investimento_total(__int128 total) {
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

// Quantos caracteres o número tem em decimal, com o sinal. Sem laço: a
// quantidade de bits dá a de algarismos, a menos de um, que a comparação com
// a potência de dez acerta. Um laço erraria a saída a cada número de tamanho
// diferente do anterior, e na listagem isso pesa mais que a conta.
static size_t contar_caracteres(int64_t numero) {
  static constexpr auto POTENCIAS = [] {
    std::array<uint64_t, 20> potencias{};
    potencias[0] = 1;
    for (size_t i = 1; i < potencias.size(); ++i) potencias[i] = potencias[i - 1] * 10;
    return potencias;
  }();
  uint64_t absoluto = numero < 0 ? 0 - static_cast<uint64_t>(numero) : static_cast<uint64_t>(numero);
  uint64_t pelo_menos_um = absoluto | 1;  // o zero tem um algarismo, como o um
  size_t aproximado = static_cast<size_t>(std::bit_width(pelo_menos_um)) * 1233 >> 12;  // 1233/4096 ≈ log10(2)
  return aproximado + 1 - (pelo_menos_um < POTENCIAS[aproximado]) + (numero < 0);
}

// Os oito algarismos de um número menor que 10^8, com zeros à esquerda, num
// inteiro cujos bytes na memória estão na ordem em que se escrevem: dois
// grupos de quatro, cada um dividido em dois de dois, cada um em dois de um,
// todos ao mesmo tempo (as divisões por 100 e por 10 são multiplicações, que
// valem para números desses tamanhos).
static uint64_t algarismos_em_oito(uint64_t numero) {
  uint64_t grupos = numero / 10000 | (numero % 10000) << 32;
  uint64_t centenas = (grupos * 10486 >> 20) & 0x0000007f0000007f;
  grupos = centenas | (grupos - centenas * 100) << 16;
  uint64_t dezenas = (grupos * 103 >> 10) & 0x000f000f000f000f;
  grupos = dezenas | (grupos - dezenas * 10) << 8;
  return grupos + 0x3030303030303030;
}

// Escreve os `caracteres` do número (como contar_caracteres os conta) logo
// antes de `fim`: a célula já sabe onde ele acaba, e ele vai direto para a
// linha. Quase todo número tem menos de nove algarismos e sai numa cópia só;
// os outros, dois algarismos por vez, de trás para a frente.
static void escrever_numero_antes_de(char* fim, int64_t numero, size_t caracteres) {
  uint64_t absoluto = numero < 0 ? 0 - static_cast<uint64_t>(numero) : static_cast<uint64_t>(numero);
  size_t algarismos = caracteres - (numero < 0);
  if (std::endian::native == std::endian::little && absoluto < 100000000) {
    uint64_t oito = algarismos_em_oito(absoluto);
    char texto[8];
    std::memcpy(texto, &oito, 8);
    std::memcpy(fim - algarismos, texto + 8 - algarismos, algarismos);
  } else {
    static constexpr auto PARES = [] {
      std::array<char, 200> pares{};
      for (int i = 0; i < 100; ++i) {
        pares[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pares[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
      }
      return pares;
    }();
    char* p = fim;
    for (; absoluto >= 100; absoluto /= 100) {
      p -= 2;
      std::memcpy(p, &PARES[2 * (absoluto % 100)], 2);
    }
    if (absoluto >= 10) {
      p -= 2;
      std::memcpy(p, &PARES[2 * absoluto], 2);
    } else {
      *--p = static_cast<char>('0' + absoluto);
    }
  }
  if (numero < 0) *(fim - caracteres) = '-';
}

// A linha de um investimento, acrescentada a *saida: o que escrever_linha
// faz com as células de id, nome e valor, na ordem de
// tabela_de_investimentos, mas com os números escritos direto no lugar deles
// e uma cópia só, a do nome. É a linha que a listagem escreve um milhão de
// vezes; o nome escapado, quando preciso, vai para *rascunho.
static void escrever_linha_de_investimento(const Tabela& tabela, const Investimento& investimento,
                                           std::string* rascunho, std::string* saida) {
  size_t largura_do_nome;
  std::string_view nome = escapar_nome_se_preciso(investimento.nome, rascunho, &largura_do_nome);
  size_t caracteres_do_id = contar_caracteres(investimento.id);
  size_t caracteres_do_valor = contar_caracteres(investimento.valor);
  size_t coluna_do_id = std::max(tabela.larguras[0], caracteres_do_id);
  size_t folga_do_nome = std::max(tabela.larguras[1], largura_do_nome) - largura_do_nome;
  size_t coluna_do_valor = std::max(tabela.larguras[2], caracteres_do_valor);
  size_t comeco = saida->size();
  saida->resize(comeco + coluna_do_id + 2 + nome.size() + folga_do_nome + 2 + coluna_do_valor + 1, ' ');
  char* p = saida->data() + comeco + coluna_do_id;
  escrever_numero_antes_de(p, investimento.id, caracteres_do_id);
  p += 2;
  std::memcpy(p, nome.data(), nome.size());
  p += nome.size() + folga_do_nome + 2 + coluna_do_valor;
  escrever_numero_antes_de(p, investimento.valor, caracteres_do_valor);
  *p = '\n';
}


// Só as larguras das células, para a passada que mede as colunas.
static std::array<Celula, 3> medir_investimento(const Investimento& investimento, TextosDaLinha* textos) {
  return {Celula{{}, contar_caracteres(investimento.id)}, Celula{{}, medir_nome_escapado(investimento.nome, &textos->nome)},
          Celula{{}, contar_caracteres(investimento.valor)}};
}

// Leva à saída o que se acumulou, quando já é bastante. Chamada depois de
// cada linha: uma linha larga (a coluna de um nome de megabytes) sai assim
// que é montada, e a tabela nunca fica inteira na memória, só uma linha.
static void entregar_se_grande(std::string* saida) {
  if (saida->size() < (1 << 16)) return;
  escrever(*saida);
  // A memória de uma linha de megabytes volta logo: guardada, ela se somaria
  // à da próxima coisa grande (o nome escapado da linha seguinte).
  if (saida->capacity() > (1 << 20)) std::string().swap(*saida);
  else saida->clear();
}

// Uma coluna de nomes a partir desta largura não cabe inteira numa linha:
// cada linha vai para a saída aos pedaços.
constexpr size_t COLUNA_ENORME = size_t{1} << 20;

// A linha de um investimento, entregue se for grande. Com a coluna de um nome
// enorme (só um arquivo editado à mão o tem), cada linha é escrita célula a
// célula e entregue aos pedaços, o nome escapado direto na saída: ele não
// existe uma segunda vez escapado, nem uma terceira dentro da linha, e
// nenhuma linha tem os megabytes de espaços do alinhamento de uma vez.
// Mostrá-lo pede só a memória de lê-lo.
static void escrever_investimento(const Tabela& tabela, const Investimento& investimento, TextosDaLinha* textos,
                                  std::string* saida) {
  if (tabela.larguras[1] < COLUNA_ENORME) {
    escrever_linha_de_investimento(tabela, investimento, &textos->nome, saida);
    entregar_se_grande(saida);
    return;
  }
  auto entregar = [saida] { entregar_se_grande(saida); };
  std::string_view id = escrever_numero(&textos->id, investimento.id);
  std::string_view valor = escrever_numero(&textos->valor, investimento.valor);
  comecar_celula(tabela, 0, id.size(), saida, entregar);
  saida->append(id);
  terminar_celula(tabela, 0, id.size(), saida, entregar);
  comecar_celula(tabela, 1, 0, saida, entregar);
  size_t largura = acrescentar_escapado_aos_pedacos(saida, investimento.nome, 0, entregar);
  terminar_celula(tabela, 1, largura, saida, entregar);
  comecar_celula(tabela, 2, valor.size(), saida, entregar);
  saida->append(valor);
  terminar_celula(tabela, 2, valor.size(), saida, entregar);
  entregar();
}

// Os títulos e os traços, aos pedaços se a coluna de um nome é enorme.
static void escrever_cabecalho_aos_poucos(const Tabela& tabela, std::string* saida) {
  auto entregar = [saida] { entregar_se_grande(saida); };
  escrever_titulos(tabela, saida, entregar);
  entregar();
  escrever_tracos(tabela, saida, entregar);
  entregar();
}

// A tela inicial: o total e a tabela dos cinco primeiros. As duas saem de uma
// leitura só: lidas uma logo depois da outra, sem nada entre elas, mostrariam
// o mesmo que esta mostra se ninguém mudasse o arquivo naquele instante, e um
// arquivo grande custa uma passada em vez de duas. Em partes, cada pedaço
// soma o seu total e guarda os seus cinco primeiros, que passam adiante na
// ordem do arquivo.
namespace {
struct alignas(64) InicioDaParte {
  __int128 total = 0;
  std::vector<Investimento> primeiros;
};
}  // namespace

static Status exibir_inicio(const std::string& arquivo, std::string* erro) {
  // 128 bits: a soma de valores de 64 bits não dá a volta.
  __int128 total = 0;
  std::vector<Investimento> primeiros;
  InicioDaParte partes[PARTES];
  auto juntar = [&](Investimento& investimento, __int128* soma, std::vector<Investimento>* cinco) {
    *soma += investimento.valor;
    if (cinco->size() < 5) cinco->push_back(std::move(investimento));
  };
  LeituraEmPartes leitura;
  leitura.nomes_por_pedaco = 5;  // dos outros basta o valor
  visitar_em_cada_parte(&leitura, [&](int parte, Investimento& investimento, std::string_view) {
    juntar(investimento, &partes[parte].total, &partes[parte].primeiros);
  });
  leitura.visitar_na_ordem = [&](Investimento& investimento, std::string_view) {
    juntar(investimento, &total, &primeiros);
  };
  leitura.fechar_pedaco = [&](int parte) {
    total += partes[parte].total;
    for (Investimento& investimento : partes[parte].primeiros)
      if (primeiros.size() < 5) primeiros.push_back(std::move(investimento));
    partes[parte] = {};
  };
  if (!percorrer_investimentos_em_partes(arquivo, {&leitura}, erro)) return Status::erro;
  exibir_investimento_total(total);
  Tabela tabela = tabela_de_investimentos();
  TextosDaLinha textos;
  for (const Investimento& investimento : primeiros) medir_linha(&tabela, medir_investimento(investimento, &textos));
  std::string saida;
  escrever_cabecalho_aos_poucos(tabela, &saida);
  for (const Investimento& investimento : primeiros) escrever_investimento(tabela, investimento, &textos, &saida);
  escrever(saida);
  return Status::ok;
}

// As medidas das colunas de todos os registros. Dos números basta guardar o
// menor e o maior: o mais largo de uma coluna de inteiros é sempre um dos
// dois, e assim nenhum número é escrito só para ser medido.
namespace {
struct alignas(64) Medidas {
  bool algum = false;
  Investimento menor{INT64_MAX, "", INT64_MAX, {}}, maior{INT64_MIN, "", INT64_MIN, {}};
  size_t largura_do_nome = 0;
  TextosDaLinha textos;
};
}  // namespace

static void medir_mais_um(const Investimento& investimento, Medidas* medidas) {
  medidas->algum = true;
  medidas->menor.id = std::min(medidas->menor.id, investimento.id);
  medidas->maior.id = std::max(medidas->maior.id, investimento.id);
  medidas->menor.valor = std::min(medidas->menor.valor, investimento.valor);
  medidas->maior.valor = std::max(medidas->maior.valor, investimento.valor);
  medidas->largura_do_nome =
      std::max(medidas->largura_do_nome, medir_nome_escapado(investimento.nome, &medidas->textos.nome));
}

static void juntar_medidas(const Medidas& parte, Medidas* medidas) {
  if (!parte.algum) return;
  for (const Investimento* extremo : {&parte.menor, &parte.maior}) medir_mais_um(*extremo, medidas);
  medidas->largura_do_nome = std::max(medidas->largura_do_nome, parte.largura_do_nome);
}

// Em partes, cada parte guarda as linhas de um pedaço inteiro até a vez
// dele: só quando as linhas são curtas, para que isso seja pouca memória.
constexpr size_t LINHA_PARA_PARTES = 256;

// O que cada parte escreve: as linhas do pedaço e o nome escapado da linha.
// Cada uma numa linha de cache própria: as threads mudam o tamanho das
// suas strings a cada linha, e vizinhas elas disputariam a mesma linha de
// cache, o que custava mais que montar as linhas.
namespace {
struct alignas(64) LinhasDaParte {
  std::string linhas, nome_escapado;
};
}  // namespace

// Todos os registros: uma passada pelo arquivo mede as colunas, a seguinte
// escreve as linhas, aos pedaços. Em partes, cada parte monta as linhas do
// seu pedaço, que saem na vez dele.
static Status listar_investimentos(const std::string& arquivo, std::string* erro) {
  Tabela tabela = tabela_de_investimentos();
  Medidas medidas, partes[PARTES];
  LeituraEmPartes medir;
  visitar_em_cada_parte(&medir, [&](int parte, Investimento& investimento, std::string_view) {
    medir_mais_um(investimento, &partes[parte]);
  });
  medir.visitar_na_ordem = [&](Investimento& investimento, std::string_view) { medir_mais_um(investimento, &medidas); };
  medir.fechar_pedaco = [&](int parte) {
    juntar_medidas(partes[parte], &medidas);
    partes[parte] = {};
  };

  std::string saida;
  TextosDaLinha textos;
  LinhasDaParte das_partes[PARTES];
  LeituraEmPartes escrever_linhas;
  escrever_linhas.comecar = [&] {
    if (medidas.algum) {
      for (const Investimento* extremo : {&medidas.menor, &medidas.maior})
        medir_linha(&tabela, medir_investimento(*extremo, &textos));
      medir_linha(&tabela, std::array<Celula, 3>{Celula{{}, 0}, Celula{{}, medidas.largura_do_nome}, Celula{{}, 0}});
    }
    escrever_cabecalho_aos_poucos(tabela, &saida);
    escrever(saida);
    saida.clear();
    return tabela.larguras[0] + tabela.larguras[1] + tabela.larguras[2] <= LINHA_PARA_PARTES;
  };
  visitar_em_cada_parte(&escrever_linhas, [&](int parte, Investimento& investimento, std::string_view) {
    escrever_linha_de_investimento(tabela, investimento, &das_partes[parte].nome_escapado, &das_partes[parte].linhas);
  });
  escrever_linhas.visitar_na_ordem = [&](Investimento& investimento, std::string_view) {
    escrever_investimento(tabela, investimento, &textos, &saida);
  };
  escrever_linhas.fechar_pedaco = [&](int parte) {
    escrever(das_partes[parte].linhas);
    das_partes[parte].linhas.clear();
  };
  if (!percorrer_investimentos_em_partes(arquivo, {&medir, &escrever_linhas}, erro)) return Status::erro;
  escrever(saida);
  return Status::ok;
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

// Para a gravação em partes: um registro sem o id digitado fica como está, e
// nem passa pela mudança. Se o texto não é um número, todos passam, e a
// mudança explica.
static std::function<bool(const Investimento&)> so_com_o_id(std::string_view texto) {
  int64_t numero;
  if (converter_inteiro(texto, &numero) != Conversao::ok) return [](const Investimento&) { return true; };
  return [numero](const Investimento& investimento) { return investimento.id == numero; };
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
static Status editar_investimento_existente(const std::string& arquivo, std::string_view investimento_id,
                                           std::string problema, std::string* erro) {
  // A lista é lida aqui, entre o id e o novo nome, para que um arquivo ruim
  // apareça logo; a mudança, porém, vale para o arquivo como ele estiver.
  std::string erro_de_leitura, novo_nome, novo_valor;
  LeituraEmPartes so_ler;
  so_ler.nomes_por_pedaco = 0;
  visitar_em_cada_parte(&so_ler, [](int, Investimento&, std::string_view) {});
  so_ler.visitar_na_ordem = [](Investimento&, std::string_view) {};
  so_ler.fechar_pedaco = [](int) {};
  bool lido = percorrer_investimentos_em_partes(arquivo, {&so_ler}, &erro_de_leitura);
  if (!perguntar("Digite o novo nome: ", &novo_nome, &problema, erro))
    return interromper("do novo nome", "nada foi alterado", erro);
  recusar_nome_grande(novo_nome, "nada foi alterado", &problema);
  if (!perguntar("Digite o novo valor: ", &novo_valor, &problema, erro))
    return interromper("do novo valor", "nada foi alterado", erro);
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
  mudanca.pode_mudar = so_com_o_id(investimento_id);
  // O alterado fica aqui, para a confirmação, sem cópia.
  mudanca.alterado = &alterado;
  mudanca.mudar = [&](Investimento& atual, Investimento* novo, std::string* erro_da_mudanca) {
    std::optional<bool> igual = comparar_id(&digitado, atual, erro_da_mudanca);
    if (!igual) return Efeito::falhar;
    if (!*igual || ++achados != vez) return Efeito::manter;
    int64_t valor = atual.valor;
    if (!novo_valor.empty() && !converter_digitado(novo_valor, &valor, erro_da_mudanca)) return Efeito::falhar;
    *novo = std::move(atual);
    novo->valor = valor;
    if (!novo_nome.empty()) novo->nome = novo_nome;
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
    escrever(formatar_investimento(alterado));
    escrever("\n");
    if (achados == vez) return Status::ok;  // não há outra ocorrência
  }
}

// Tira cada investimento com o id digitado, gravando e confirmando um a um.
static Status excluir_investimento(const std::string& arquivo, std::string_view investimento_id, std::string* erro) {
  IdDigitado digitado{investimento_id, {}};
  Investimento removido;
  bool tirou = false, ha_outro = false;
  Mudanca mudanca;
  mudanca.recomecar = [&] { tirou = ha_outro = false; };
  mudanca.pode_mudar = so_com_o_id(investimento_id);
  mudanca.mudar = [&](Investimento& atual, Investimento*, std::string* erro_da_mudanca) {
    std::optional<bool> igual = comparar_id(&digitado, atual, erro_da_mudanca);
    if (!igual) return Efeito::falhar;
    if (!*igual) return Efeito::manter;
    if (tirou) {
      ha_outro = true;
      return Efeito::manter;
    }
    tirou = true;
    removido = std::move(atual);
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
    escrever("O investimento ");
    escrever(formatar_investimento(removido));
    escrever(" foi excluído com sucesso!\n");
  } while (ha_outro);
  return Status::ok;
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

// Acrescenta no fim um investimento com o próximo id, grava e confirma em
// verde.
static Status criar_novo_investimento(const std::string& arquivo, std::string_view nome, int64_t valor,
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

// Cada linha de um CSV de planilha vira um investimento no fim da lista, com
// o id da regra da criação (o maior mais um, e assim por diante), numa
// gravação só: todas as linhas ou nenhuma. O CSV é lido de novo dentro da
// gravação (ela pode recomeçar), sem ficar inteiro em memória.
static Status importar_investimentos(const std::string& arquivo, const std::string& origem, std::string* erro) {
  Descritor csv;
  if (Erro falha = sistema().abrir_arquivo_comum(origem, &csv)) {
    *erro = "importando " + citar_caminho(origem) + ": " + descrever(falha) + "; nada foi importado";
    return Status::erro;
  }
  size_t quantos = 0;
  __int128 total = 0;
  Mudanca mudanca;
  mudanca.recomecar = [&] { quantos = 0, total = 0; };
  mudanca.mudar = [&](const Investimento& atual, Investimento*, std::string*) {
    total += atual.valor;
    return Efeito::manter;
  };
  mudanca.acrescentar_varios = [&](std::optional<int64_t> maior_id,
                                   const std::function<void(const Investimento&)>& por_no_fim, std::string* problema) {
    bool sem_id = false;
    auto receber = [&](const Investimento& lido) {
      Investimento novo = lido;
      if (sem_id || !obter_ultimo_id(maior_id, &novo.id)) {
        sem_id = true;
        return;
      }
      maior_id = novo.id;
      por_no_fim(novo);
      ++quantos;
      total += novo.valor;
    };
    auto ler = [&csv](char* destino, size_t espaco, std::string* falha) -> ptrdiff_t {
      size_t lidos = 0;
      Erro erro_da_leitura = sistema().ler_pedaco(csv.numero, destino, espaco, &lidos);
      if (!erro_da_leitura) return static_cast<ptrdiff_t>(lidos);
      *falha = descrever(erro_da_leitura);
      return -1;
    };
    if (Erro falha = sistema().voltar_ao_comeco(csv.numero)) *problema = descrever(falha);
    else if (ler_csv(ler, receber, problema) && sem_id)
      *problema = "não há ids para todos: eles passariam de 9223372036854775807";
    if (problema->empty()) return true;
    *problema = "importando " + citar_caminho(origem) + ": " + *problema;
    return false;
  };
  Gravacao gravacao = gravar_mudanca(arquivo, mudanca, erro);
  csv.fechar_agora();
  if (gravacao == Gravacao::erro) {
    *erro += "; nada foi importado";
    return Status::erro;
  }
  escrever(contar_investimentos(quantos) + (quantos == 1 ? " importado de " : " importados de ") + citar_caminho(origem) +
           (quantos == 0 ? "; a lista ficou como estava\n" : "; o total agora é R$" + formatar_inteiro_128(total) + "\n"));
  return Status::ok;
}

// ===========================================================================
// O menu
//
// Cada opção faz todas as perguntas da sua ação e a executa. A tabela dá a
// tela do menu, a cor de cada linha e o ramo de cada escolha.

static Status perguntar_e_listar(const std::string& arquivo, std::string* erro) {
  return listar_investimentos(arquivo, erro);
}

static Status perguntar_e_editar(const std::string& arquivo, std::string* erro) {
  std::string id, problema;
  if (!perguntar("Qual investimento deseja alterar:", &id, &problema, erro))
    return interromper("do id", "nada foi alterado", erro);
  return editar_investimento_existente(arquivo, id, problema, erro);  // com o id ruim, ela ainda pergunta o resto
}

static Status perguntar_e_excluir(const std::string& arquivo, std::string* erro) {
  std::string id, problema;
  if (!perguntar("Digite o id do investimento a excluir: ", &id, &problema, erro))
    return interromper("do id", "nada foi excluído", erro);
  if (!problema.empty()) {
    *erro = problema;
    return Status::erro;
  }
  return excluir_investimento(arquivo, id, erro);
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
  return criar_novo_investimento(arquivo, nome, valor, erro);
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

static void relatar_erro(const std::string& erro) { escrever_erro("cofrali: erro: " + erro + "\n"); }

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

// ---------------------------------------------------------------------------
// As versões guardadas: listar e desfazer, pela linha de comando

// Entrega a saída de uma opção da linha de comando: 0, ou 1 com o motivo se
// ela não pôde ser escrita.
static int entregar_saida() {
  if (descarregar_saida()) return 0;
  relatar_erro("escrevendo na saída padrão: " + descrever_errno(falha_da_saida()));
  return 1;
}

// --versoes: uma tabela, da mais nova (1) para a mais velha.
static int mostrar_versoes(const std::string& arquivo) {
  std::vector<VersaoDoArquivo> versoes;
  std::string erro;
  if (!listar_versoes_do_arquivo(arquivo, &versoes, &erro)) {
    relatar_erro(erro);
    return 1;
  }
  if (versoes.empty()) {
    escrever("nenhuma versão de " + arquivo + " guardada ainda: cada mudança guarda a lista que ela substitui\n");
    return entregar_saida();
  }
  std::vector<std::array<std::string, 4>> linhas;
  for (size_t i = 0; i < versoes.size(); ++i) {
    const VersaoDoArquivo& versao = versoes[i];
    bool lida = versao.erro.empty();
    linhas.push_back({std::to_string(i + 1), formatar_data(versao.versao.segundos),
                      lida ? std::to_string(versao.investimentos) : "?",
                      lida ? "R$" + formatar_inteiro_128(versao.total) : "?"});
  }
  Tabela tabela = comecar_tabela({"versão", "data", "investimentos", "total"}, {true, false, true, true});
  auto celulas = [](const std::array<std::string, 4>& linha) {
    return std::array<Celula, 4>{Celula{linha[0], linha[0].size()}, Celula{linha[1], linha[1].size()},
                                 Celula{linha[2], linha[2].size()}, Celula{linha[3], linha[3].size()}};
  };
  for (const auto& linha : linhas) medir_linha(&tabela, celulas(linha));
  std::string saida;
  escrever_cabecalho(tabela, &saida);
  for (const auto& linha : linhas) escrever_linha(tabela, celulas(linha), &saida);
  escrever(saida);
  for (const VersaoDoArquivo& versao : versoes)
    if (!versao.erro.empty()) escrever_aviso(versao.erro + "; esta versão não pode ser restaurada");
  return entregar_saida();
}

// --desfazer (a versão 1) e --restaurar N: a versão volta a ser a lista, numa
// gravação como as outras, que guarda a lista de agora como a versão mais
// nova: desfazer de novo volta ao que era.
static int restaurar(const std::string& arquivo, std::string_view pedida, bool desfazer) {
  std::vector<VersaoDoArquivo> versoes;
  std::string erro;
  if (!listar_versoes_do_arquivo(arquivo, &versoes, &erro)) {
    relatar_erro(erro + "; nada foi alterado");
    return 1;
  }
  if (versoes.empty()) {
    relatar_erro("não há versão guardada de " + arquivo + (desfazer ? " para desfazer" : "") +
                 "; nada foi alterado");
    return desfazer ? 1 : 2;
  }
  int64_t numero = 0;
  if (converter_inteiro(pedida, &numero) != Conversao::ok || numero < 1 ||
      static_cast<uint64_t>(numero) > versoes.size()) {
    relatar_erro("--restaurar: " + resumir_digitado(pedida) + " não é uma versão guardada; as versões vão de 1 a " +
                 std::to_string(versoes.size()) + " (cofrali --versoes)");
    return 2;
  }
  const VersaoDoArquivo& escolhida = versoes[static_cast<size_t>(numero - 1)];
  if (!escolhida.erro.empty()) {
    relatar_erro(escolhida.erro + "; a versão não foi restaurada, nada foi alterado");
    return 1;
  }
  size_t investimentos = 0;
  __int128 total = 0;
  Mudanca mudanca;
  mudanca.recomecar = [&] { investimentos = 0, total = 0; };
  mudanca.restaurar = escolhida.versao.nome;
  mudanca.ver_restaurado = [&](const Investimento& investimento) {
    ++investimentos;
    total += investimento.valor;
  };
  if (gravar_mudanca(arquivo, mudanca, &erro) != Gravacao::gravada) {
    relatar_erro(erro);
    return 1;
  }
  escrever("a lista voltou à versão de " + formatar_data(escolhida.versao.segundos) + ": " +
           contar_investimentos(investimentos) + ", total R$" + formatar_inteiro_128(total) + "\n");
  return entregar_saida();
}

// --exportar ARQUIVO: o CSV no arquivo, e uma linha dizendo quantos foram
// para onde; com "-", só o CSV, na saída padrão.
static int exportar(const std::string& arquivo, const std::string& destino) {
  size_t quantos = 0;
  std::string erro;
  if (!exportar_investimentos(arquivo, destino, &quantos, &erro)) {
    relatar_erro(erro);
    return 1;
  }
  if (!eh_a_saida_padrao(destino))
    escrever(contar_investimentos(quantos) + (quantos == 1 ? " exportado para " : " exportados para ") +
             citar_caminho(destino) + "\n");
  return entregar_saida();
}

// ---------------------------------------------------------------------------
// A linha de comando: a ajuda e a versão, como qualquer comando instalado, e
// as versões guardadas.

static std::string montar_ajuda() {
  return "Uso: cofrali [--help | --version | --versoes | --desfazer | --restaurar N |\n"
         "               --exportar ARQUIVO | --importar ARQUIVO]\n"
         "\n"
         "Guarda uma lista de investimentos (um nome e um valor em reais inteiros cada)\n"
         "no arquivo investimentos.json do diretório atual, mostra o total investido e\n"
         "deixa listar, editar, excluir e criar investimentos por um menu numerado.\n"
         "Se o arquivo não existe, a lista começa vazia e ele é criado na primeira\n"
         "mudança.\n"
         "\n"
         "Sem argumentos, abre o menu: digite o número da opção e Enter. Para sair,\n" +
         std::string(descrever_fim_da_entrada()) + " numa linha vazia.\n" +
         "\n"
         "  -h, --help     mostra esta ajuda e sai\n"
         "  -V, --version  mostra a versão e sai\n"
         "  --versoes      lista as versões guardadas da lista (cada mudança guarda a\n"
         "                 que ela substitui; ficam as 20 mais novas)\n"
         "  --desfazer     volta a lista à versão 1, a de antes da última mudança\n"
         "  --restaurar N  volta a lista à versão N de --versoes\n"
         "  --exportar ARQUIVO\n"
         "                 escreve a lista num CSV para planilhas (id;nome;valor, UTF-8);\n"
         "                 com -, na saída padrão\n"
         "  --importar ARQUIVO\n"
         "                 acrescenta ao fim da lista cada linha de um CSV de planilha com\n"
         "                 as colunas nome e valor (separadas por ; ou ,), com ids novos:\n"
         "                 todas as linhas ou nenhuma\n"
         "\n"
         "Desfazer também é uma mudança: a lista de antes dele vira a versão 1, e\n"
         "--desfazer de novo volta a ela.\n"
         "\n"
         "Mais em: " + std::string(descrever_manual()) + "\n";
}

namespace {
// O que a linha de comando pede; nada disso é abrir o menu.
struct Pedido {
  bool ajuda = false, versao = false, versoes = false, desfazer = false;
  std::optional<std::string> restaurar, exportar, importar;
};
}  // namespace

static int recusar_argumento(const std::string& por_que) {
  relatar_erro(por_que + "; veja cofrali --help");
  return 2;
}

namespace {
// Uma opção da linha de comando: liga uma marca do pedido, ou guarda o valor
// que vem depois dela (no argumento seguinte ou depois de "=").
struct OpcaoDaLinha {
  std::string_view nome, curto;
  bool Pedido::*marca;
  std::optional<std::string> Pedido::*valor;
  std::string_view pede;  // o que falta quando o valor não vem
};
}  // namespace

static constexpr OpcaoDaLinha OPCOES_DA_LINHA[] = {
    {"--help", "-h", &Pedido::ajuda, nullptr, {}},
    {"--version", "-V", &Pedido::versao, nullptr, {}},
    {"--versoes", {}, &Pedido::versoes, nullptr, {}},
    {"--desfazer", {}, &Pedido::desfazer, nullptr, {}},
    {"--restaurar", {}, nullptr, &Pedido::restaurar, "o número da versão"},
    {"--exportar", {}, nullptr, &Pedido::exportar, "o nome do arquivo (ou -)"},
    {"--importar", {}, nullptr, &Pedido::importar, "o nome do arquivo"},
};

// Lê a linha de comando como um comando do GNU: "--" termina as opções, e
// o cofrali não recebe nomes de arquivo. Devolve o código de saída (2) se
// algo não serve.
static std::optional<int> ler_argumentos(int argc, char** argv, Pedido* pedido) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argumento = argv[i];
    if (argumento == "--") {
      if (i + 1 < argc) return recusar_argumento("argumento desconhecido: " + citar_texto(argv[i + 1]));
      break;
    }
    const OpcaoDaLinha* achada = nullptr;
    std::optional<std::string_view> depois_do_igual;
    for (const OpcaoDaLinha& opcao : OPCOES_DA_LINHA) {
      if (argumento == opcao.nome || (!opcao.curto.empty() && argumento == opcao.curto)) achada = &opcao;
      else if (opcao.valor && argumento.starts_with(opcao.nome) && argumento.substr(opcao.nome.size()).starts_with('='))
        achada = &opcao, depois_do_igual = argumento.substr(opcao.nome.size() + 1);
      if (achada) break;
    }
    if (!achada)
      return recusar_argumento("argumento desconhecido: " + citar_texto(argumento));
    if (achada->marca) pedido->*achada->marca = true;
    else if (depois_do_igual) pedido->*achada->valor = std::string(*depois_do_igual);
    else if (i + 1 < argc) pedido->*achada->valor = argv[++i];
    else return recusar_argumento(std::string(achada->nome) + " pede " + std::string(achada->pede));
  }
  int acoes = pedido->versoes + pedido->desfazer + pedido->restaurar.has_value() + pedido->exportar.has_value() +
              pedido->importar.has_value();
  if (acoes > 1 && !pedido->ajuda && !pedido->versao)
    return recusar_argumento("--versoes, --desfazer, --restaurar, --exportar e --importar vão um por vez");
  return std::nullopt;
}

// Atende a linha de comando. Devolve o código de saída quando o programa
// termina nela (a ajuda ganha da versão, que ganha do resto, como nos
// comandos do GNU), ou nullopt quando não há nada a atender e o menu deve
// abrir.
static std::optional<int> atender_argumentos(int argc, char** argv, const std::string& arquivo) {
  Pedido pedido;
  if (std::optional<int> recusado = ler_argumentos(argc, argv, &pedido)) return recusado;
  if (pedido.ajuda || pedido.versao) {
    escrever(pedido.ajuda ? montar_ajuda() : std::string("cofrali ") + COFRALI_VERSAO + "\n");
    return entregar_saida();
  }
  if (pedido.versoes) return mostrar_versoes(arquivo);
  if (pedido.desfazer) return restaurar(arquivo, "1", true);
  if (pedido.restaurar) return restaurar(arquivo, *pedido.restaurar, false);
  if (pedido.exportar) return exportar(arquivo, *pedido.exportar);
  if (pedido.importar) {
    std::string erro;
    if (importar_investimentos(arquivo, *pedido.importar, &erro) == Status::ok) return entregar_saida();
    relatar_erro(erro);
    return 1;
  }
  return std::nullopt;
}

// Quem abre o programa num diretório sem o arquivo de dados vê uma lista
// vazia: sem uma palavra, pensaria que os dados se perderam, ou começaria
// uma segunda lista no lugar errado.
static void avisar_se_nao_ha_arquivo(const std::string& arquivo) {
  Identidade identidade;
  if (identificar_caminho(arquivo, &identidade) || identidade.existe) return;
  std::string onde = obter_diretorio_atual();
  escrever_aviso("não há " + arquivo + (onde.empty() ? " no diretório atual" : " em " + escapar_nao_imprimiveis(onde)) +
                 ": a lista começa vazia, e o arquivo é criado na primeira mudança");
}

// A tela inicial e o laço do menu, até a entrada acabar. Devolve o código de
// saída.
static int conversar(const std::string& arquivo) {
  apresentar_programa();
  std::string erro;
  auto inicio = [&](std::string* erro_da_tela) { return exibir_inicio(arquivo, erro_da_tela); };
  if (executar_ou_abandonar_sem_memoria(inicio, &erro) != Status::ok) {
    relatar_erro(erro);
    escrever_dica("o arquivo não foi alterado. Se ele está errado, corrija-o no lugar indicado acima, ou "
                  "renomeie-o (por exemplo para " + arquivo + ".velho) para começar com uma lista vazia.");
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
  const std::string arquivo = "investimentos.json";
  if (std::optional<int> codigo = atender_argumentos(argc, argv, arquivo)) return *codigo;
  tocar_musica_de_fundo("1. Rarev Ivar.wav");
  int codigo = conversar(arquivo);
  parar_musica_de_fundo();
  return codigo;
}
