// A leitura em partes: cada investimento passa adiante uma vez, na ordem
// do arquivo, como na leitura de sempre, seja qual for o ponto do arquivo em
// que ele deixa de ser da forma escrita, falha ou é grande demais para ser
// cortado ali.
#include "app_json.h"
#include "app_partes.h"
#include "app_sistema.h"
#include "chaves_de_teste.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include <gtest/gtest.h>

namespace {

// Um arquivo na memória, com uma vista para cada parte; `falhar_depois_de`
// faz a leitura no deslocamento falhar dali em diante, como um disco com
// defeito no meio.
struct ArquivoNaMemoria {
  std::string conteudo;
  int64_t falhar_depois_de = INT64_MAX;
  size_t posicao = 0;
  std::string memoria = {};  // o que obter_memoria dá ao leitor

  ArquivoParaLer vista() {
    ArquivoParaLer arquivo;
    arquivo.ler = [this](char* destino, size_t espaco) -> ptrdiff_t {
      if (static_cast<int64_t>(posicao + espaco) > falhar_depois_de) return -1;
      size_t n = std::min(espaco, conteudo.size() - posicao);
      std::memcpy(destino, conteudo.data() + posicao, n);
      posicao += n;
      return static_cast<ptrdiff_t>(n);
    };
    arquivo.ler_no_deslocamento = [this](char* destino, size_t espaco, int64_t deslocamento) -> ptrdiff_t {
      if (deslocamento + static_cast<int64_t>(espaco) > falhar_depois_de) return -1;
      size_t inicio = std::min(conteudo.size(), static_cast<size_t>(deslocamento));
      size_t n = std::min(espaco, conteudo.size() - inicio);
      std::memcpy(destino, conteudo.data() + inicio, n);
      return static_cast<ptrdiff_t>(n);
    };
    arquivo.voltar_ao_comeco = [this] {
      posicao = 0;
      return true;
    };
    arquivo.medir = [this] { return static_cast<int64_t>(conteudo.size()); };
    arquivo.obter_memoria = [this](size_t tamanho) {
      memoria.resize(tamanho);
      return memoria.data();
    };
    arquivo.explicar_falha = [] { return std::string("erro de entrada e saída"); };
    return arquivo;
  }
};

// O que uma passada viu: os ids que passaram adiante, na ordem em que
// passaram, e quantos cada parte viu (para saber que a leitura foi mesmo em
// partes).
struct Vistos {
  std::atomic<bool> outra_comecou{false};
  std::vector<int64_t> ids;
  std::vector<int64_t> da_parte[PARTES];
  size_t na_parte[PARTES] = {};
  size_t na_ordem = 0;
};

// A parte 0 só segue depois que a 1 começou (ou depois de 10 s): numa
// máquina ocupada, a principal poderia ler todos os pedaços antes que a outra
// thread chegasse a rodar, e o teste não veria as duas partes.
void esperar_a_outra(int parte, std::atomic<bool>* outra_comecou) {
  for (int espera = 0; parte == 0 && !*outra_comecou && espera < 10000; ++espera)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  *outra_comecou = true;  // se não começou em 10 s, o teste diz que não houve partes
}

LeituraEmPartes anotar(Vistos* vistos) {
  LeituraEmPartes leitura;
  visitar_em_cada_parte(&leitura, [vistos](int parte, Investimento& investimento, std::string_view) {
    esperar_a_outra(parte, &vistos->outra_comecou);
    vistos->da_parte[parte].push_back(investimento.id);
    ++vistos->na_parte[parte];
  });
  leitura.fechar_pedaco = [vistos](int parte) {
    vistos->ids.insert(vistos->ids.end(), vistos->da_parte[parte].begin(), vistos->da_parte[parte].end());
    vistos->da_parte[parte].clear();
  };
  leitura.visitar_na_ordem = [vistos](Investimento& investimento, std::string_view) {
    vistos->ids.push_back(investimento.id);
    ++vistos->na_ordem;
  };
  return leitura;
}

struct Lida {
  bool lido = false;
  std::string erro;
  Vistos vistos;
};

// Uma vista do arquivo para cada parte.
struct Vistas {
  ArquivoParaLer de[PARTES];
};

Vistas ver(ArquivoNaMemoria* arquivo) {
  Vistas vistas;
  for (ArquivoParaLer& vista : vistas.de) vista = arquivo->vista();
  return vistas;
}

void ler_em_partes(ArquivoNaMemoria* arquivo, Lida* lida) {
  LeituraEmPartes leitura = anotar(&lida->vistos);
  lida->lido = ler_registros_em_partes(ver(arquivo).de, {&leitura}, &lida->erro);
}

// Os casos daqui contam com duas partes, a 0 e a 1, seja qual for a máquina;
// TodasAsPartes usa todas.
class LerEmPartes : public ::testing::Test {
 protected:
  void SetUp() override { usar_partes(2); }
  void TearDown() override {
    usar_partes(0);
    usar_criacao_de_threads(nullptr);
  }
};

// Uns 3 MiB de registros comuns, com ids 1, 2, 3...
std::vector<Investimento> lista_grande(size_t registros = 45000) {
  std::vector<Investimento> lista;
  for (size_t i = 1; i <= registros; ++i) {
    int64_t id = static_cast<int64_t>(i);
    lista.push_back({id, "investimento número " + std::to_string(id * 7) + (i % 3 == 0 ? " ação" : ""), -id, {}});
  }
  return lista;
}

std::vector<int64_t> ids_de(const std::vector<Investimento>& lista) {
  std::vector<int64_t> ids;
  for (const Investimento& investimento : lista) ids.push_back(investimento.id);
  return ids;
}

// Troca, no texto, o registro de id `id` pelo texto dado.
std::string trocar_registro(std::string texto, int64_t id, const std::string& por) {
  std::string antes = "{\"id\": " + std::to_string(id) + ", ";
  size_t comeco = texto.find(antes);
  size_t fim = texto.find('}', comeco) + 1;
  return texto.replace(comeco, fim - comeco, por);
}

TEST_F(LerEmPartes, CadaInvestimentoPassaUmaVezNaOrdemDoArquivo) {
  std::vector<Investimento> lista = lista_grande();
  // Um nome de 1,2 MiB sobre as marcas de 256 KiB a 1 MiB: o arquivo é lido na ordem.
  std::vector<Investimento> com_enorme = lista;
  com_enorme[10].nome = std::string(1200 << 10, 'n');
  // Todos os registros maiores que a procura.
  // Um nome de 60 KiB no fim: os últimos 64 KiB nunca são procurados.
  std::vector<Investimento> com_enorme_no_fim = lista;
  com_enorme_no_fim.back().nome = std::string(60 << 10, 'f');
  std::vector<Investimento> so_enormes;
  for (int64_t id = 1; id <= 3; ++id) so_enormes.push_back({id, std::string(1500 << 10, 'e'), id, {}});

  struct Caso {
    const char* nome;
    std::vector<Investimento> lista;
    bool em_partes;
  };
  const Caso casos[] = {
      {"comum", lista, true},
      {"um nome enorme numa marca", com_enorme, false},
      {"só registros enormes", so_enormes, false},
      {"um nome enorme no fim", com_enorme_no_fim, true},
      {"pequeno", lista_grande(100), false},
      {"vazio", {}, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ArquivoNaMemoria arquivo{codificar_investimentos(caso.lista)};
    Lida lida;
    ler_em_partes(&arquivo, &lida);
    EXPECT_TRUE(lida.lido) << lida.erro;
    EXPECT_EQ(lida.vistos.ids, ids_de(caso.lista));
    // Qual parte leu quais pedaços é da velocidade de cada thread (uma pode
    // pegar todos antes que a outra comece); que todos foram lidos em
    // partes, ou todos na ordem, é do programa.
    size_t em_partes = std::accumulate(std::begin(lida.vistos.na_parte), std::end(lida.vistos.na_parte), size_t{0});
    EXPECT_EQ(em_partes, caso.em_partes ? caso.lista.size() : 0u);
    EXPECT_EQ(lida.vistos.na_ordem, caso.em_partes ? 0u : caso.lista.size());
  }
}

// Um pedaço que se desvia da forma escrita (um arquivo editado à mão) não
// passa adiante; o resto vai na ordem, a partir do primeiro investimento que
// ainda não tinha passado, e nenhum se repete nem falta.
TEST_F(LerEmPartes, DesvioNoMeioContinuaNaOrdemSemRepetir) {
  std::vector<Investimento> lista = lista_grande();
  const std::string texto = codificar_investimentos(lista);
  struct Caso {
    const char* nome;
    std::string texto;
  };
  const Caso casos[] = {
      {"membro a mais no começo", trocar_registro(texto, 3, R"({"id": 3, "nome": "x", "valor": -3, "obs": 1})")},
      {"membro a mais no meio", trocar_registro(texto, 22000, R"({"id": 22000, "nome": "x", "valor": -22000, "obs": 1})")},
      {"espaços no último", trocar_registro(texto, 45000, R"({ "id": 45000, "nome": "x", "valor": -45000 })")},
      {"outra ordem no meio", trocar_registro(texto, 30001, R"({"nome": "x", "id": 30001, "valor": -30001})")},
      {"com a marca de ordem de bytes", "\xef\xbb\xbf" + texto},
      {"com um fim de linha", texto + "\n"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ArquivoNaMemoria arquivo{caso.texto};
    Lida lida;
    ler_em_partes(&arquivo, &lida);
    EXPECT_TRUE(lida.lido) << lida.erro;
    EXPECT_EQ(lida.vistos.ids, ids_de(lista));
    EXPECT_GT(lida.vistos.na_ordem, 0u);
  }
}

// O investimento que só vai na ordem (o que uma mudança pode alterar) e o
// resto do pedaço dele passam adiante na ordem, depois dos anteriores do
// mesmo pedaço; os outros pedaços seguem em partes. Também quando outro
// pedaço, depois, se desvia da forma escrita.
TEST_F(LerEmPartes, SoNaOrdemLevaORestoDoPedacoNaOrdem) {
  std::vector<Investimento> lista = lista_grande();
  const std::string texto = codificar_investimentos(lista);
  const std::string desviado =
      trocar_registro(texto, 40000, R"({"id": 40000, "nome": "x", "valor": -40000, "obs": 1})");
  for (const std::string* conteudo : {&texto, &desviado}) {
    SCOPED_TRACE(conteudo == &texto ? "na forma" : "desviado depois");
    ArquivoNaMemoria arquivo{*conteudo};
    Vistos vistos;
    std::vector<int64_t> na_ordem;
    LeituraEmPartes leitura = anotar(&vistos);
    leitura.so_na_ordem = [](const Investimento& investimento) {
      return investimento.id == 1 || investimento.id == 3 || investimento.id == 22000 || investimento.id == 45000;
    };
    leitura.visitar_na_ordem = [&](Investimento& investimento, std::string_view) {
      vistos.ids.push_back(investimento.id);
      na_ordem.push_back(investimento.id);
    };
    Vistas vistas = ver(&arquivo);
    std::string erro;
    ASSERT_TRUE(ler_registros_em_partes(vistas.de, {&leitura}, &erro)) << erro;
    EXPECT_EQ(vistos.ids, ids_de(lista));
    for (int64_t id : {1, 3, 22000, 45000}) EXPECT_NE(std::find(na_ordem.begin(), na_ordem.end(), id), na_ordem.end()) << id;
    EXPECT_GT(vistos.na_parte[1], 0u);
  }
}

// Com nomes_por_pedaco, só os primeiros de cada pedaço chegam à parte com o
// nome, e os outros com ele vazio; na ordem (depois de um desvio), todos
// chegam com o nome.
TEST_F(LerEmPartes, NomesSoNosPrimeirosDeCadaPedaco) {
  const std::vector<Investimento> lista = lista_grande();
  const std::string texto = codificar_investimentos(lista);
  const std::string com_desvio = trocar_registro(texto, 22000, R"({"id": 22000, "nome": "x",  "valor": -22000})");
  for (const std::string* conteudo : {&texto, &com_desvio}) {
    SCOPED_TRACE(conteudo == &texto ? "forma escrita" : "com um desvio no meio");
    auto nome_de = [&](int64_t id) {
      return conteudo == &com_desvio && id == 22000 ? std::string("x") : lista[static_cast<size_t>(id - 1)].nome;
    };
    struct PorParte {
      size_t no_pedaco = 0, sem_nome = 0;
      std::vector<int64_t> errados;  // os ids com o nome que não devia vir
    } partes[PARTES];
    std::vector<int64_t> errados_na_ordem;
    size_t na_ordem = 0;
    std::atomic<bool> outra_comecou{false};
    LeituraEmPartes leitura;
    leitura.nomes_por_pedaco = 2;
    visitar_em_cada_parte(&leitura, [&](int parte, Investimento& investimento, std::string_view) {
      esperar_a_outra(parte, &outra_comecou);
      PorParte& esta = partes[parte];
      bool com_nome = esta.no_pedaco++ < 2;
      esta.sem_nome += !com_nome;
      if (investimento.nome != (com_nome ? nome_de(investimento.id) : "")) esta.errados.push_back(investimento.id);
    });
    leitura.fechar_pedaco = [&](int parte) { partes[parte].no_pedaco = 0; };
    leitura.visitar_na_ordem = [&](Investimento& investimento, std::string_view) {
      ++na_ordem;
      if (investimento.nome != nome_de(investimento.id)) errados_na_ordem.push_back(investimento.id);
    };
    ArquivoNaMemoria arquivo{*conteudo};
    Vistas vistas = ver(&arquivo);
    std::string erro;
    EXPECT_TRUE(ler_registros_em_partes(vistas.de, {&leitura}, &erro)) << erro;
    EXPECT_EQ(partes[0].errados, std::vector<int64_t>{});
    EXPECT_EQ(partes[1].errados, std::vector<int64_t>{});
    EXPECT_EQ(errados_na_ordem, std::vector<int64_t>{});
    // Qual parte pegou cada pedaço é da máquina: basta que, somadas, elas
    // tenham visto registros sem o nome.
    EXPECT_GT(partes[0].sem_nome + partes[1].sem_nome, 0u);
    if (conteudo == &com_desvio) EXPECT_GT(na_ordem, lista.size() / 2);
    else EXPECT_EQ(na_ordem, 0u);
  }
}

// Um arquivo que não é uma lista de investimentos, em qualquer ponto, é
// recusado com a mesma explicação da leitura de sempre; uma falha de leitura
// em qualquer parte é explicada por ela.
TEST_F(LerEmPartes, RecusaEFalhaComoALeituraDeSempre) {
  const std::string texto = codificar_investimentos(lista_grande());
  struct Caso {
    const char* nome;
    std::string texto;
  };
  const Caso casos[] = {
      {"número quebrado no meio", trocar_registro(texto, 22000, R"({"id": 22000, "nome": "x", "valor": 1x})")},
      {"texto sem fim no último", texto.substr(0, texto.size() - 5)},
      {"sem o fim da lista", texto.substr(0, texto.size() - 1)},
      {"id que é texto", trocar_registro(texto, 40000, R"({"id": "40000", "nome": "x", "valor": 1})")},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ArquivoNaMemoria arquivo{caso.texto}, de_novo{caso.texto};
    Lida lida;
    ler_em_partes(&arquivo, &lida);
    std::string esperado;
    ArquivoParaLer inteiro = de_novo.vista();
    ASSERT_FALSE(ler_registros(inteiro, [](Investimento&, std::string_view) {}, &esperado));
    EXPECT_FALSE(lida.lido);
    EXPECT_EQ(lida.erro, esperado);
  }
  for (int64_t defeito : {int64_t{1} << 20, int64_t{2} << 20, static_cast<int64_t>(texto.size()) - 10}) {
    ArquivoNaMemoria arquivo{texto, defeito};
    Lida lida;
    ler_em_partes(&arquivo, &lida);
    EXPECT_FALSE(lida.lido) << defeito;
    EXPECT_EQ(lida.erro, "erro de entrada e saída") << defeito;
  }
}

// A falta de memória numa parte sai da leitura, na thread principal, depois
// que a outra parte parou: nada fica rodando, nada é engolido. Quem falha é
// a parte que pegar o registro escolhido (no primeiro pedaço, ou num do
// meio), seja ela a principal ou a outra: qual pega qual pedaço é da
// máquina, e o teste não depende disso.
TEST_F(LerEmPartes, ExcecaoDeQuemVisitaSaiDaLeitura) {
  ArquivoNaMemoria arquivo{codificar_investimentos(lista_grande())};
  for (int64_t id_que_falha : {int64_t{1}, int64_t{22500}}) {
    std::atomic<size_t> vistos_depois{0};
    std::atomic<bool> falhou{false};
    LeituraEmPartes leitura;
    visitar_em_cada_parte(&leitura, [&](int, Investimento& investimento, std::string_view) {
      if (falhou) ++vistos_depois;
      if (investimento.id == id_que_falha) {
        falhou = true;
        throw std::bad_alloc();
      }
    });
    leitura.fechar_pedaco = [](int) {};
    // Um pedaço que sai da forma escrita vai na ordem; este arquivo não sai.
    leitura.visitar_na_ordem = [](Investimento&, std::string_view) {};
    Vistas vistas = ver(&arquivo);
    std::string erro;
    EXPECT_THROW(ler_registros_em_partes(vistas.de, {&leitura}, &erro), std::bad_alloc) << id_que_falha;
    EXPECT_TRUE(falhou.load());
    // A outra parte termina no máximo o pedaço que tinha na mão.
    EXPECT_LT(vistos_depois.load(), 30000u);
  }
}

// Com todas as partes, cada uma lê ao menos um pedaço (cada parte espera, no
// primeiro registro, que todas tenham começado), e os investimentos passam
// adiante na ordem do arquivo, como com duas.
TEST_F(LerEmPartes, TodasAsPartesLeemEPassamNaOrdem) {
  usar_partes(PARTES);
  std::vector<Investimento> lista = lista_grande(25000 * PARTES);  // uns 1,6 MiB por parte
  ArquivoNaMemoria arquivo{codificar_investimentos(lista)};
  Vistos vistos;
  std::atomic<int> comecaram{0};
  bool comecou[PARTES] = {};
  LeituraEmPartes leitura = anotar(&vistos);
  visitar_em_cada_parte(&leitura, [&](int parte, Investimento& investimento, std::string_view) {
    if (!comecou[parte]) {
      comecou[parte] = true;
      ++comecaram;
      for (int espera = 0; comecaram < PARTES && espera < 10000; ++espera)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    vistos.da_parte[parte].push_back(investimento.id);
    ++vistos.na_parte[parte];
  });
  std::string erro;
  ASSERT_TRUE(ler_registros_em_partes(ver(&arquivo).de, {&leitura}, &erro)) << erro;
  EXPECT_EQ(vistos.ids, ids_de(lista));
  EXPECT_EQ(vistos.na_ordem, 0u);
  for (int parte = 0; parte < PARTES; ++parte) EXPECT_GT(vistos.na_parte[parte], 0u) << parte;
}

// Duas passadas pelo mesmo arquivo, a segunda depois da primeira inteira (a
// listagem mede as colunas e depois escreve); `comecar` false pede a passada
// na ordem.
TEST_F(LerEmPartes, PassadasUmaDepoisDaOutra) {
  std::vector<Investimento> lista = lista_grande();
  ArquivoNaMemoria arquivo{codificar_investimentos(lista)};
  Vistos primeira, segunda;
  LeituraEmPartes medir = anotar(&primeira), escrever = anotar(&segunda);
  std::vector<std::string> ordem;
  medir.comecar = [&] {
    ordem.push_back("primeira");
    return true;
  };
  escrever.comecar = [&] {
    ordem.push_back("segunda, com " + std::to_string(primeira.ids.size()));
    return false;
  };
  Vistas vistas = ver(&arquivo);
  std::string erro;
  ASSERT_TRUE(ler_registros_em_partes(vistas.de, {&medir, &escrever}, &erro)) << erro;
  EXPECT_EQ(ordem, (std::vector<std::string>{"primeira", "segunda, com 45000"}));
  EXPECT_EQ(primeira.ids, ids_de(lista));
  EXPECT_EQ(segunda.ids, ids_de(lista));
  EXPECT_EQ(segunda.na_ordem, lista.size());
}

// Com dividir_em_partes, cada parte junta num resultado seu, numa linha de
// cache própria, e os resultados passam adiante na ordem do arquivo; onde a
// leitura vai na ordem (um arquivo pequeno, depois de um desvio), o mesmo
// visitar junta no resultado do arquivo inteiro.
TEST_F(LerEmPartes, DividirEmPartesJuntaOsResultadosNaOrdem) {
  std::vector<Investimento> lista = lista_grande();
  const std::string texto = codificar_investimentos(lista);
  const std::vector<Investimento> pequena = lista_grande(100);
  struct Caso {
    const char* nome;
    std::string texto;
    std::vector<Investimento> lista;
    bool em_partes, na_ordem;
  };
  const Caso casos[] = {
      {"forma escrita", texto, lista, true, false},
      {"desvio no meio", trocar_registro(texto, 22000, R"({"id": 22000, "nome": "x", "valor": -22000, "obs": 1})"),
       lista, true, true},
      {"pequeno", codificar_investimentos(pequena), pequena, false, true},
  };
  struct Ids {
    std::vector<int64_t> ids;
    size_t vistos = 0;
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Ids arquivo_inteiro;
    size_t juntados = 0, em_partes = 0;
    std::vector<uintptr_t> desalinhados;
    PassadaEmPartes passada = dividir_em_partes(
        &arquivo_inteiro,
        [](Ids& parte, Investimento& investimento) {
          parte.ids.push_back(investimento.id);
          ++parte.vistos;
        },
        [&](Ids& parte) {
          if (reinterpret_cast<uintptr_t>(&parte) % 64 != 0) desalinhados.push_back(reinterpret_cast<uintptr_t>(&parte));
          arquivo_inteiro.ids.insert(arquivo_inteiro.ids.end(), parte.ids.begin(), parte.ids.end());
          em_partes += parte.vistos;
          ++juntados;
          parte = {};
        });
    ArquivoNaMemoria arquivo{caso.texto};
    std::string erro;
    ASSERT_TRUE(ler_registros_em_partes(ver(&arquivo).de, {&passada.leitura}, &erro)) << erro;
    EXPECT_EQ(arquivo_inteiro.ids, ids_de(caso.lista));
    EXPECT_EQ(em_partes + arquivo_inteiro.vistos, caso.lista.size());
    EXPECT_EQ(em_partes > 0, caso.em_partes);
    EXPECT_EQ(juntados > 0, caso.em_partes);
    EXPECT_EQ(arquivo_inteiro.vistos > 0, caso.na_ordem);
    EXPECT_EQ(desalinhados, std::vector<uintptr_t>{});
  }
}

// Conta as threads que as leituras criam, e as cria.
int threads_criadas = 0;
Erro criar_e_contar(std::function<void()> funcao, std::thread* thread) {
  ++threads_criadas;
  return criar_thread_sem_sinais(std::move(funcao), thread);
}

// Um arquivo de poucos pedaços não ganha uma thread para cada parte: as que
// sobrassem nasceriam só para sair. Com oito partes, um de três pedaços lê
// com a principal e mais duas, em cada passada; um de muitos, com todas.
TEST_F(LerEmPartes, NaoMaisThreadsQuePedacos) {
  usar_partes(PARTES);
  usar_criacao_de_threads(criar_e_contar);
  struct Caso {
    const char* nome;
    size_t registros;
    size_t pedacos;
    int threads_por_passada;
  };
  const Caso casos[] = {
      {"uns 710 KB", 10500, 3, 2},
      {"uns 3,5 MB", 45000, 14, PARTES - 1},
      {"pequeno", 100, 0, 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ArquivoNaMemoria arquivo{codificar_investimentos(lista_grande(caso.registros))};
    size_t fechados = 0;
    auto contar_fechados = [&] {
      return dividir_em_partes<int>([](int&, Investimento&) {}, [&](int&) { ++fechados; }, [](Investimento&) {});
    };
    PassadaEmPartes medir = contar_fechados(), escrever = contar_fechados();
    threads_criadas = 0;
    std::string erro;
    ASSERT_TRUE(ler_registros_em_partes(ver(&arquivo).de, {&medir.leitura, &escrever.leitura}, &erro)) << erro;
    EXPECT_EQ(fechados, 2 * caso.pedacos) << arquivo.conteudo.size() << " bytes";
    EXPECT_EQ(threads_criadas, 2 * caso.threads_por_passada);
  }
}

// As partes seguem os núcleos que o processo pode usar (um taskset, o
// cpuset de um contêiner), não os da máquina: threads a mais disputariam os
// mesmos núcleos. Preso a um núcleo, são duas partes, o mínimo; a três, três.
TEST(ContarPartes, SegueOsNucleosQueOProcessoPodeUsar) {
  cpu_set_t antes;
  ASSERT_EQ(sched_getaffinity(0, sizeof antes, &antes), 0);
  std::vector<int> permitidos;
  for (int nucleo = 0; nucleo < CPU_SETSIZE; ++nucleo)
    if (CPU_ISSET(nucleo, &antes)) permitidos.push_back(nucleo);
  struct Caso {
    size_t nucleos;
    int partes;
  };
  for (Caso caso : {Caso{1, 2}, Caso{3, 3}}) {
    if (permitidos.size() < caso.nucleos) continue;  // uma máquina de dois núcleos só tem o primeiro caso
    SCOPED_TRACE(caso.nucleos);
    cpu_set_t preso;
    CPU_ZERO(&preso);
    for (size_t i = 0; i < caso.nucleos; ++i) CPU_SET(permitidos[i], &preso);
    ASSERT_EQ(sched_setaffinity(0, sizeof preso, &preso), 0);
    int nucleos = contar_nucleos(), partes = contar_partes();
    ASSERT_EQ(sched_setaffinity(0, sizeof antes, &antes), 0);
    EXPECT_EQ(nucleos, static_cast<int>(caso.nucleos));
    EXPECT_EQ(partes, caso.partes);
  }
}

}  // namespace
