// COFRALI: as ações que mudam os investimentos.
#include "app_acoes.h"

#include "app_arquivo.h"
#include "app_sistema.h"
#include "app_tabela.h"
#include "app_texto.h"
#include "utilidades.h"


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

// Quando nenhum registro tem o id: um script que pediu a mudança precisa
// saber que ela não aconteceu. Numa lista vazia o id nem chegou a ser
// convertido: um número aparece como número, o resto como foi digitado.
static std::string nenhum_com_o_id(std::string_view digitado, const Feito& feito) {
  int64_t numero = 0;
  std::string id;
  if (feito.id) id = std::to_string(*feito.id);
  else if (converter_inteiro(digitado, &numero) == Conversao::ok) id = std::to_string(numero);
  else id = resumir_digitado(digitado);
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

// A vez-ésima ocorrência do id muda na vez-ésima gravação; as anteriores já
// mudaram nas gravações de antes.
bool editar_investimento(const std::string& arquivo, std::string_view investimento_id, const std::string& novo_nome,
                         const std::string& novo_valor, std::string* erro) {
  Editar editar{std::string(investimento_id), novo_nome, novo_valor, 1};
  for (;; ++editar.ocorrencia) {
    Feito feito;
    Gravacao gravacao = gravar_mudanca(arquivo, editar, &feito, erro);
    if (gravacao == Gravacao::erro) return false;
    if (gravacao == Gravacao::sem_mudanca && editar.ocorrencia == 1) {
      *erro = nenhum_com_o_id(investimento_id, feito);
      return false;
    }
    if (gravacao == Gravacao::sem_mudanca) return true;  // outra cópia tirou as ocorrências seguintes
    escrever(formatar_investimento(feito.investimento));
    escrever("\n");
    if (feito.com_o_id == editar.ocorrencia) return true;  // não há outra ocorrência
  }
}

// Cada gravação tira a primeira ocorrência do id que ainda está no arquivo, e
// confirma.
bool excluir_investimento(const std::string& arquivo, std::string_view investimento_id, std::string* erro) {
  const Excluir excluir{std::string(investimento_id)};
  for (bool primeira = true;; primeira = false) {
    Feito feito;
    Gravacao gravacao = gravar_mudanca(arquivo, excluir, &feito, erro);
    if (gravacao == Gravacao::erro) return false;
    if (gravacao == Gravacao::sem_mudanca && primeira) {
      *erro = nenhum_com_o_id(investimento_id, feito);
      return false;
    }
    if (gravacao == Gravacao::sem_mudanca) return true;
    escrever("O investimento ");
    escrever(formatar_investimento(feito.investimento));
    escrever(" foi excluído com sucesso!\n");
    if (feito.com_o_id == 1) return true;  // não há outra ocorrência
  }
}

// Grava e confirma em verde.
bool criar_novo_investimento(const std::string& arquivo, std::string_view nome, int64_t valor, std::string* erro) {
  Feito feito;
  if (gravar_mudanca(arquivo, Criar{std::string(nome), valor}, &feito, erro) != Gravacao::gravada) return false;
  verde("o " + formatar_investimento(feito.investimento) + " acaba de ser criado");
  return true;
}
