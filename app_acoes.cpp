// COFRALI: as ações que mudam os investimentos.
#include "app_acoes.h"

#include "app_arquivo.h"
#include "app_planilha.h"
#include "app_sistema.h"
#include "app_tabela.h"
#include "app_texto.h"
#include "utilidades.h"

#include <optional>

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

std::string contar_investimentos(size_t quantos) {
  return std::to_string(quantos) + (quantos == 1 ? " investimento" : " investimentos");
}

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

// Em partes, sem nada a juntar: basta que cada pedaço se leia.
bool conferir_lista(const std::string& arquivo, std::string* erro) {
  struct Nada {};
  Nada nada;
  PassadaEmPartes so_ler = dividir_em_partes(&nada, [](Nada&, Investimento&) {}, [](Nada&) {});
  so_ler.leitura.nomes_por_pedaco = 0;
  return percorrer_investimentos_em_partes(arquivo, {&so_ler.leitura}, erro);
}

bool editar_investimento(const std::string& arquivo, std::string_view investimento_id, const std::string& novo_nome,
                         const std::string& novo_valor, std::string* erro) {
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
    if (gravacao == Gravacao::erro) return false;
    if (gravacao == Gravacao::sem_mudanca && vez == 1) {
      *erro = nenhum_com_o_id(digitado);
      return false;
    }
    if (gravacao == Gravacao::sem_mudanca) return true;  // outra cópia tirou as ocorrências seguintes
    escrever(formatar_investimento(alterado));
    escrever("\n");
    if (achados == vez) return true;  // não há outra ocorrência
  }
}

// Grava e confirma um a um.
bool excluir_investimento(const std::string& arquivo, std::string_view investimento_id, std::string* erro) {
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
    if (gravacao == Gravacao::erro) return false;
    if (gravacao == Gravacao::sem_mudanca && primeira) {
      *erro = nenhum_com_o_id(digitado);
      return false;
    }
    if (gravacao == Gravacao::sem_mudanca) return true;
    primeira = false;
    escrever("O investimento ");
    escrever(formatar_investimento(removido));
    escrever(" foi excluído com sucesso!\n");
  } while (ha_outro);
  return true;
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

// Grava e confirma em verde.
bool criar_novo_investimento(const std::string& arquivo, std::string_view nome, int64_t valor, std::string* erro) {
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
  if (gravar_mudanca(arquivo, mudanca, erro) != Gravacao::gravada) return false;
  verde("o " + formatar_investimento(criado) + " acaba de ser criado");
  return true;
}

// Os ids seguem a regra da criação (o maior mais um, e assim por diante). O
// CSV é lido de novo dentro da gravação (ela pode recomeçar), sem ficar
// inteiro em memória.
bool importar_investimentos(const std::string& arquivo, const std::string& origem, std::string* erro) {
  Descritor csv;
  if (Erro falha = sistema().abrir_arquivo_comum(origem, &csv)) {
    *erro = "importando " + citar_caminho(origem) + ": " + descrever(falha) + "; nada foi importado";
    return false;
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
    return false;
  }
  escrever(contar_investimentos(quantos) + (quantos == 1 ? " importado de " : " importados de ") + citar_caminho(origem) +
           (quantos == 0 ? "; a lista ficou como estava\n" : "; o total agora é R$" + formatar_inteiro_128(total) + "\n"));
  return true;
}
