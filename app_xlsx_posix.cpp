// COFRALI: a lista numa pasta de trabalho .xlsx, com a libxlsxwriter.
#include "app_xlsx.h"

#include "app_arquivo.h"
#include "app_sistema.h"
#include "app_texto.h"
#include "utilidades.h"

#include <dlfcn.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {
// As funções usadas da libxlsxwriter, achadas em tempo de execução.
struct Libxlsxwriter {
  decltype(&workbook_new_opt) criar_pasta;
  decltype(&workbook_add_worksheet) criar_planilha;
  decltype(&workbook_add_format) criar_formato;
  decltype(&format_set_bold) marcar_negrito;
  decltype(&format_set_num_format) dar_formato_de_numero;
  decltype(&worksheet_write_string) escrever_texto;
  decltype(&worksheet_write_number) escrever_numero;
  decltype(&worksheet_write_formula_num) escrever_formula;
  decltype(&worksheet_set_column) mudar_coluna;
  decltype(&worksheet_freeze_panes) congelar;
  decltype(&workbook_close) fechar_pasta;
  decltype(&lxw_workbook_free) largar_pasta;
  decltype(&lxw_strerror) descrever_erro;
};

// As colunas e os números da planilha.
constexpr lxw_col_t COLUNA_ID = 0, COLUNA_NOME = 1, COLUNA_VALOR = 2;
// O maior inteiro que um ponto flutuante de 64 bits (o número de uma
// célula) guarda exato, com todos os menores: 2^53.
constexpr uint64_t MAIOR_EXATO = uint64_t{1} << 53;
// O maior texto de uma célula, em caracteres, no Excel e na libxlsxwriter.
constexpr size_t MAIOR_TEXTO = 32767;
// A maior largura de coluna de uma planilha.
constexpr double MAIOR_LARGURA = 255;
constexpr const char* NOME_DA_PASTA = "investimentos.xlsx";

// O diretório temporário privado em que a libxlsxwriter escreve. Apagado,
// com a pasta de trabalho, ao sair de escopo por qualquer caminho; quem
// quer saber se não pôde ser apagado chama apagar_diretorio_privado antes.
struct DiretorioPrivado {
  Diretorio temporarios;
  std::string nome;  // "" até ser criado
  Diretorio privado;
  DiretorioPrivado() = default;
  DiretorioPrivado(const DiretorioPrivado&) = delete;
  DiretorioPrivado& operator=(const DiretorioPrivado&) = delete;
  ~DiretorioPrivado();
};

// O que a escrita das linhas sabe enquanto a lista passa.
struct Escrita {
  const Libxlsxwriter* biblioteca = nullptr;
  lxw_worksheet* planilha = nullptr;
  lxw_format* dinheiro = nullptr;
  lxw_row_t linha = 1;  // a próxima; a 0 é a dos títulos
  size_t largura_id = 2, largura_nome = 4, largura_valor = 5;  // as dos títulos
  __int128 total = 0;   // dos valores que foram como número
  std::vector<int64_t> valores_como_texto, ids_como_texto;  // os ids dos investimentos
  size_t mais_valores_como_texto = 0, mais_ids_como_texto = 0;  // os que a lista acima não guarda
  lxw_error falha = LXW_NO_ERROR;
  std::string erro;     // o primeiro problema; depois dele, nada mais é escrito
};
}  // namespace

// Quantos ids a lista de um aviso diz um a um.
static constexpr size_t IDS_DITOS = 20;

static std::string apagar_diretorio_privado(DiretorioPrivado* diretorio) {
  if (diretorio->nome.empty()) return "";
  std::string aviso;
  Erro erro = sistema().apagar(diretorio->privado, NOME_DA_PASTA);
  fechar_diretorio(&diretorio->privado);
  if (erro && erro.numero != ENOENT) aviso = descrever(erro);
  else if (Erro falha = sistema().apagar_diretorio(diretorio->temporarios, diretorio->nome)) aviso = descrever(falha);
  if (!aviso.empty())
    aviso = "o diretório temporário " + citar_caminho(diretorio->temporarios.prefixo + diretorio->nome) +
            " não pôde ser apagado (" + aviso + "), e guarda uma cópia da lista";
  diretorio->nome.clear();
  fechar_diretorio(&diretorio->temporarios);
  return aviso;
}

DiretorioPrivado::~DiretorioPrivado() { apagar_diretorio_privado(this); }

template <typename Funcao>
static bool achar(void* biblioteca, const char* nome, Funcao* funcao) {
  *funcao = reinterpret_cast<Funcao>(dlsym(biblioteca, nome));
  return *funcao != nullptr;
}

// A biblioteca, carregada na primeira vez; as outras a encontram já aberta.
static bool carregar_libxlsxwriter(Libxlsxwriter* x, std::string* erro) {
  const std::string arquivo = "libxlsxwriter.so." LXW_SOVERSION;
  void* biblioteca = dlopen(arquivo.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (biblioteca == nullptr) {
    *erro = "a pasta de trabalho .xlsx é escrita pela libxlsxwriter, e " + arquivo +
            " não pôde ser carregada: instale o pacote libxlsxwriter" LXW_SOVERSION " do Debian, ou exporte para .csv";
    return false;
  }
  bool achadas = achar(biblioteca, "workbook_new_opt", &x->criar_pasta) &&
                 achar(biblioteca, "workbook_add_worksheet", &x->criar_planilha) &&
                 achar(biblioteca, "workbook_add_format", &x->criar_formato) &&
                 achar(biblioteca, "format_set_bold", &x->marcar_negrito) &&
                 achar(biblioteca, "format_set_num_format", &x->dar_formato_de_numero) &&
                 achar(biblioteca, "worksheet_write_string", &x->escrever_texto) &&
                 achar(biblioteca, "worksheet_write_number", &x->escrever_numero) &&
                 achar(biblioteca, "worksheet_write_formula_num", &x->escrever_formula) &&
                 achar(biblioteca, "worksheet_set_column", &x->mudar_coluna) &&
                 achar(biblioteca, "worksheet_freeze_panes", &x->congelar) &&
                 achar(biblioteca, "workbook_close", &x->fechar_pasta) &&
                 achar(biblioteca, "lxw_workbook_free", &x->largar_pasta) &&
                 achar(biblioteca, "lxw_strerror", &x->descrever_erro);
  if (!achadas) *erro = arquivo + " não é a libxlsxwriter esperada (falta uma função dela): reinstale o pacote "
                                  "libxlsxwriter" LXW_SOVERSION " do Debian, ou exporte para .csv";
  return achadas;
}

static uint64_t modulo(int64_t numero) {
  return numero < 0 ? 0 - static_cast<uint64_t>(numero) : static_cast<uint64_t>(numero);
}

static std::string escrever_128(__int128 numero) {
  unsigned __int128 absoluto = numero < 0 ? 0 - static_cast<unsigned __int128>(numero) : numero;
  std::string algarismos;
  do algarismos.insert(algarismos.begin(), static_cast<char>('0' + static_cast<int>(absoluto % 10)));
  while ((absoluto /= 10) > 0);
  return (numero < 0 ? "-" : "") + algarismos;
}

static size_t contar_algarismos(unsigned __int128 numero) {
  size_t algarismos = 1;
  while (numero >= 10) numero /= 10, ++algarismos;
  return algarismos;
}

// A largura de um valor como o formato "R$ "#,##0 o mostra: "R$ ", o sinal,
// os algarismos e um ponto a cada três.
static size_t medir_dinheiro(__int128 valor) {
  unsigned __int128 absoluto = valor < 0 ? 0 - static_cast<unsigned __int128>(valor) : valor;
  size_t algarismos = contar_algarismos(absoluto);
  return 3 + (valor < 0 ? 1 : 0) + algarismos + (algarismos - 1) / 3;
}

static void anotar(std::vector<int64_t>* ids, size_t* mais, int64_t id) {
  if (ids->size() < IDS_DITOS) ids->push_back(id);
  else ++*mais;
}

static void conferir(Escrita* escrita, lxw_error falha) {
  if (falha != LXW_NO_ERROR && escrita->falha == LXW_NO_ERROR) escrita->falha = falha;
}

// Um número exato numa célula: como número, se cabe; senão, como o texto dos
// algarismos, e o id do investimento vai para `como_texto`.
static size_t escrever_inteiro(Escrita* escrita, lxw_col_t coluna, int64_t numero, lxw_format* formato,
                               std::vector<int64_t>* como_texto, size_t* mais, int64_t id) {
  const Libxlsxwriter& x = *escrita->biblioteca;
  std::string algarismos = std::to_string(numero);
  if (modulo(numero) <= MAIOR_EXATO) {
    conferir(escrita, x.escrever_numero(escrita->planilha, escrita->linha, coluna, static_cast<double>(numero), formato));
    return formato == nullptr ? algarismos.size() : medir_dinheiro(numero);
  }
  anotar(como_texto, mais, id);
  conferir(escrita, x.escrever_texto(escrita->planilha, escrita->linha, coluna, algarismos.c_str(), nullptr));
  return algarismos.size();
}

static size_t contar_caracteres(std::string_view texto) {
  return static_cast<size_t>(std::count_if(texto.begin(), texto.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

static void escrever_linha(Escrita* escrita, const Investimento& investimento) {
  if (!escrita->erro.empty() || escrita->falha != LXW_NO_ERROR) return;
  if (escrita->linha >= LXW_ROW_MAX - 1) {
    escrita->erro = "uma planilha tem no máximo " + std::to_string(LXW_ROW_MAX) +
                    " linhas, e a lista, com os títulos e o total, não cabe nelas: exporte para .csv";
    return;
  }
  if (size_t caracteres = contar_caracteres(investimento.nome); caracteres > MAIOR_TEXTO) {
    escrita->erro = "o nome do investimento " + std::to_string(investimento.id) + " tem " +
                    std::to_string(caracteres) + " caracteres, e uma célula guarda no máximo " +
                    std::to_string(MAIOR_TEXTO) + ": exporte para .csv";
    return;
  }
  size_t largura_id = escrever_inteiro(escrita, COLUNA_ID, investimento.id, nullptr, &escrita->ids_como_texto,
                                       &escrita->mais_ids_como_texto, investimento.id);
  // Sempre texto: um nome como "=SOMA(A1:A9)" não vira fórmula. A
  // libxlsxwriter escreve os caracteres de controle que o XML não guarda
  // como _xHHHH_, o escape do formato; o NUL, que terminaria o texto para
  // ela, vai escapado daqui.
  std::string sem_nul;
  if (investimento.nome.find('\0') != std::string::npos)
    for (char c : investimento.nome) sem_nul += c == '\0' ? std::string("_x0000_") : std::string(1, c);
  const std::string& nome = sem_nul.empty() ? investimento.nome : sem_nul;
  conferir(escrita, escrita->biblioteca->escrever_texto(escrita->planilha, escrita->linha, COLUNA_NOME, nome.c_str(),
                                                        nullptr));
  size_t largura_valor = escrever_inteiro(escrita, COLUNA_VALOR, investimento.valor, escrita->dinheiro,
                                          &escrita->valores_como_texto, &escrita->mais_valores_como_texto,
                                          investimento.id);
  if (modulo(investimento.valor) <= MAIOR_EXATO) escrita->total += investimento.valor;
  escrita->largura_id = std::max(escrita->largura_id, largura_id);
  escrita->largura_nome = std::max(escrita->largura_nome, medir_largura(investimento.nome));
  escrita->largura_valor = std::max(escrita->largura_valor, largura_valor);
  ++escrita->linha;
}

// "7", "7, 9 e 12", "7, 9, 12 e mais 3".
static std::string listar_ids(const std::vector<int64_t>& ids, size_t mais) {
  std::string lista;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) lista += i + 1 == ids.size() && mais == 0 ? " e " : ", ";
    lista += std::to_string(ids[i]);
  }
  if (mais > 0) lista += " e mais " + std::to_string(mais);
  return lista;
}

static void avisar_como_texto(const Escrita& escrita, std::vector<std::string>* avisos) {
  auto limite = [](bool um) {
    return std::string(um ? " passa" : " passam") + " de 2^53 (" + std::to_string(MAIOR_EXATO) +
           "), até onde uma planilha guarda todo inteiro exato: " + (um ? "foi" : "foram") +
           " como texto, com os algarismos exatos";
  };
  size_t valores = escrita.valores_como_texto.size() + escrita.mais_valores_como_texto;
  if (valores > 0)
    avisos->push_back((valores == 1 ? "o valor do investimento " : "os valores dos investimentos ") +
                      listar_ids(escrita.valores_como_texto, escrita.mais_valores_como_texto) + limite(valores == 1) +
                      ", e o total da planilha não " + (valores == 1 ? "o" : "os") + " conta");
  size_t ids = escrita.ids_como_texto.size() + escrita.mais_ids_como_texto;
  if (ids > 0)
    avisos->push_back((ids == 1 ? "o id " : "os ids ") + listar_ids(escrita.ids_como_texto, escrita.mais_ids_como_texto) +
                      limite(ids == 1));
  unsigned __int128 total = escrita.total < 0 ? 0 - static_cast<unsigned __int128>(escrita.total) : escrita.total;
  if (total > MAIOR_EXATO)
    avisos->push_back("o total, " + escrever_128(escrita.total) +
                      ", passa de 2^53: a planilha o calcula em ponto flutuante, e o mostra arredondado");
}

// Os títulos, o congelamento e os formatos, antes da primeira linha.
static void comecar_planilha(lxw_workbook* pasta, Escrita* escrita) {
  const Libxlsxwriter& x = *escrita->biblioteca;
  escrita->planilha = x.criar_planilha(pasta, "Investimentos");
  lxw_format* negrito = x.criar_formato(pasta);
  escrita->dinheiro = x.criar_formato(pasta);
  if (escrita->planilha == nullptr || negrito == nullptr || escrita->dinheiro == nullptr) {
    escrita->falha = LXW_ERROR_MEMORY_MALLOC_FAILED;
    return;
  }
  x.marcar_negrito(negrito);
  x.dar_formato_de_numero(escrita->dinheiro, "\"R$ \"#,##0");
  conferir(escrita, x.escrever_texto(escrita->planilha, 0, COLUNA_ID, "id", negrito));
  conferir(escrita, x.escrever_texto(escrita->planilha, 0, COLUNA_NOME, "nome", negrito));
  conferir(escrita, x.escrever_texto(escrita->planilha, 0, COLUNA_VALOR, "valor", negrito));
  x.congelar(escrita->planilha, 1, 0);
}

// A linha do total e as larguras, depois da última linha.
static void terminar_planilha(lxw_workbook* pasta, Escrita* escrita) {
  const Libxlsxwriter& x = *escrita->biblioteca;
  lxw_format* total = x.criar_formato(pasta);
  lxw_format* titulo = x.criar_formato(pasta);
  if (total == nullptr || titulo == nullptr) return conferir(escrita, LXW_ERROR_MEMORY_MALLOC_FAILED);
  x.marcar_negrito(total);
  x.dar_formato_de_numero(total, "\"R$ \"#,##0");
  x.marcar_negrito(titulo);
  conferir(escrita, x.escrever_texto(escrita->planilha, escrita->linha, COLUNA_NOME, "total", titulo));
  // Sem linhas, a soma de nada: um intervalo C2:C1 pegaria o título.
  if (escrita->linha == 1) {
    conferir(escrita, x.escrever_numero(escrita->planilha, escrita->linha, COLUNA_VALOR, 0, total));
  } else {
    std::string formula = "=SUM(C2:C" + std::to_string(escrita->linha) + ")";
    conferir(escrita, x.escrever_formula(escrita->planilha, escrita->linha, COLUNA_VALOR, formula.c_str(), total,
                                         static_cast<double>(escrita->total)));
  }
  escrita->largura_valor = std::max(escrita->largura_valor, medir_dinheiro(escrita->total));
  // Dois caracteres a mais que o conteúdo: a margem da célula e o negrito.
  auto largura = [](size_t caracteres) { return std::min(MAIOR_LARGURA, static_cast<double>(caracteres + 2)); };
  conferir(escrita, x.mudar_coluna(escrita->planilha, COLUNA_ID, COLUNA_ID, largura(escrita->largura_id), nullptr));
  conferir(escrita, x.mudar_coluna(escrita->planilha, COLUNA_NOME, COLUNA_NOME, largura(escrita->largura_nome), nullptr));
  conferir(escrita, x.mudar_coluna(escrita->planilha, COLUNA_VALOR, COLUNA_VALOR, largura(escrita->largura_valor), nullptr));
}

// A pasta de trabalho inteira no diretório privado. A libxlsxwriter guarda
// as linhas em temporários dela, no mesmo diretório, e não a lista inteira
// na memória.
static bool montar_pasta(const Libxlsxwriter& x, const std::string& arquivo, const Diretorio& privado,
                         size_t* quantos, std::vector<std::string>* avisos, std::string* erro) {
  std::string caminho = privado.prefixo + NOME_DA_PASTA, temporarios = privado.prefixo;
  lxw_workbook_options opcoes{};
  opcoes.constant_memory = LXW_TRUE;
  opcoes.tmpdir = temporarios.data();
  lxw_workbook* pasta = x.criar_pasta(caminho.c_str(), &opcoes);
  if (pasta == nullptr) {
    *erro = "memória insuficiente";
    return false;
  }
  Escrita escrita;
  escrita.biblioteca = &x;
  comecar_planilha(pasta, &escrita);
  *quantos = 0;
  bool lido = percorrer_investimentos(arquivo, [&](const Investimento& investimento) {
    escrever_linha(&escrita, investimento);
    ++*quantos;
  }, erro);
  if (!lido || !escrita.erro.empty() || escrita.falha != LXW_NO_ERROR) {
    x.largar_pasta(pasta);
    if (lido && !escrita.erro.empty()) *erro = escrita.erro;
    else if (lido) *erro = std::string("a libxlsxwriter recusou uma célula: ") + x.descrever_erro(escrita.falha);
    return false;
  }
  terminar_planilha(pasta, &escrita);
  lxw_error fim = x.fechar_pasta(pasta);  // escreve e libera, dê certo ou não
  if (escrita.falha == LXW_NO_ERROR) escrita.falha = fim;
  if (escrita.falha != LXW_NO_ERROR) {
    *erro = std::string("a libxlsxwriter não escreveu a pasta de trabalho: ") + x.descrever_erro(escrita.falha);
    return false;
  }
  avisar_como_texto(escrita, avisos);
  return true;
}

// Os bytes da pasta de trabalho, do diretório privado para o destino.
static bool copiar_para_o_destino(const Diretorio& privado, Destino* destino, std::string* erro) {
  Descritor pasta;
  Erro falha = sistema().abrir_no_diretorio(privado, NOME_DA_PASTA, &pasta);
  char* pedaco = falha ? nullptr : obter_buffer_de_leitura(1 << 20);
  if (!falha && pedaco == nullptr) falha = Erro{ENOMEM, {}};
  for (size_t lidos = 1; !falha;) {
    falha = sistema().ler_pedaco(pasta.numero, pedaco, 1 << 20, &lidos);
    if (falha || lidos == 0) break;
    escrever_no_destino(destino, std::string_view(pedaco, lidos));
  }
  if (falha) *erro = "lendo a pasta de trabalho que a libxlsxwriter escreveu em " +
                     citar_caminho(privado.prefixo + NOME_DA_PASTA) + ": " + descrever(falha);
  return !falha;
}

bool escrever_xlsx(const std::string& arquivo, Destino* destino, size_t* quantos, std::vector<std::string>* da_pasta,
                   std::vector<std::string>* avisos, std::string* erro) {
  Libxlsxwriter x;
  if (!carregar_libxlsxwriter(&x, erro)) return false;
  // O diretório dos temporários, como o mktemp o acha.
  const char* ambiente = getenv("TMPDIR");
  std::string prefixo = ambiente != nullptr && *ambiente != '\0' ? ambiente : "/tmp";
  if (!prefixo.ends_with('/')) prefixo.push_back('/');
  DiretorioPrivado diretorio;
  if (Erro falha = sistema().criar_diretorio_privado(prefixo, &diretorio.temporarios, &diretorio.nome,
                                                     &diretorio.privado)) {
    *erro = "não foi possível criar um diretório temporário em " + citar_caminho(prefixo) + " para a libxlsxwriter: " +
            descrever(falha);
    diretorio.nome.clear();  // nada foi criado, ou nada que se possa apagar
    return false;
  }
  bool feito = montar_pasta(x, arquivo, diretorio.privado, quantos, da_pasta, erro) &&
               copiar_para_o_destino(diretorio.privado, destino, erro);
  std::string aviso = apagar_diretorio_privado(&diretorio);
  if (!aviso.empty()) avisos->push_back(aviso);
  return feito;
}
