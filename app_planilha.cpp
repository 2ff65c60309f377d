// COFRALI: a lista numa planilha e de volta.
#include "app_planilha.h"

#include "app_arquivo.h"
#include "app_csv.h"
#include "app_escritor.h"
#include "app_sistema.h"
#include "app_tabela.h"
#include "app_texto.h"
#include "app_xlsx.h"
#include "utilidades.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

// ===========================================================================
// Exportar

// Um destino cujo nome termina em .xlsx, sem diferença de maiúsculas, pede
// uma pasta de trabalho (app_xlsx.h); qualquer outro, o CSV.
static bool pede_xlsx(std::string_view caminho) {
  constexpr std::string_view FIM = ".xlsx";
  if (caminho.size() < FIM.size()) return false;
  std::string_view fim = caminho.substr(caminho.size() - FIM.size());
  return std::equal(fim.begin(), fim.end(), FIM.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// O CSV da lista, entregue aos pedaços de ao menos `pedaco_minimo` bytes
// (o último, menor): nunca inteiro na memória.
static bool produzir_csv(const std::string& arquivo, size_t pedaco_minimo,
                         const std::function<void(const std::string& pedaco)>& entregar, size_t* quantos,
                         std::string* erro) {
  std::string pedaco;
  comecar_csv(&pedaco);
  *quantos = 0;
  bool lido = percorrer_investimentos(arquivo, [&](const Investimento& investimento) {
    acrescentar_linha_csv(&pedaco, investimento);
    ++*quantos;
    if (pedaco.size() < pedaco_minimo) return;
    entregar(pedaco);
    pedaco.clear();
  }, erro);
  if (lido) entregar(pedaco);
  return lido;
}

// O CSV no destino aberto.
static bool escrever_csv(const std::string& arquivo, Destino* destino, size_t* quantos, std::string* erro) {
  return produzir_csv(arquivo, 1 << 20, [destino](const std::string& pedaco) { escrever_no_destino(destino, pedaco); },
                      quantos, erro);
}

// O destino, escrito pelo escritor do programa (app_escritor.h): um arquivo
// comum por um temporário que toma o lugar do que houver (com o modo e o dono
// dele, como o > do shell deixaria), o resto no lugar. *no_meio diz se o
// destino pode ter ficado com um CSV (ou uma pasta de trabalho) pela metade
// (um pipe, um dispositivo).
static bool exportar_para_o_destino(const std::string& arquivo, const std::string& caminho, size_t* quantos,
                                    bool* no_meio, std::string* erro) {
  Destino destino;
  std::vector<std::string> avisos, da_planilha;
  if (!abrir_destino(caminho, lugares_do_arquivo_de_dados(arquivo), &destino, erro)) return false;
  *no_meio = destino.forma != Destino::Forma::trocado;
  bool escrito = pede_xlsx(caminho) ? escrever_xlsx(arquivo, &destino, quantos, &da_planilha, &avisos, erro)
                                    : escrever_csv(arquivo, &destino, quantos, erro);
  std::string ao_fechar;
  bool feito = fechar_destino(&destino, escrito, &avisos, &ao_fechar);
  if (escrito && !feito) *erro = ao_fechar;
  // O que a planilha não guardou como devia só conta se ela ficou.
  if (feito) avisos.insert(avisos.begin(), da_planilha.begin(), da_planilha.end());
  for (const std::string& aviso : avisos) escrever_aviso("exportando para " + citar_caminho(caminho) + ": " + aviso);
  return feito;
}

// Para a saída padrão: só o CSV, aos pedaços. Um arquivo de dados que falha
// no meio deixa um CSV pela metade na saída, e o erro diz isso.
static bool exportar_para_a_saida(const std::string& arquivo, size_t* quantos, std::string* erro) {
  return produzir_csv(arquivo, 1 << 16, [](const std::string& pedaco) { escrever(pedaco); }, quantos, erro);
}

bool eh_a_saida_padrao(const std::string& destino) {
  int descritor = -1;
  return destino == "-" || (sistema().nomeia_descritor(destino, &descritor) && descritor == 1);
}

bool exportar_investimentos(const std::string& arquivo, const std::string& destino, size_t* quantos,
                            std::string* erro) {
  if (eh_a_saida_padrao(destino)) {
    if (exportar_para_a_saida(arquivo, quantos, erro)) return true;
    *erro = "exportando para a saída padrão: " + *erro + "; o CSV saiu pela metade";
    return false;
  }
  bool no_meio = false;
  if (exportar_para_o_destino(arquivo, destino, quantos, &no_meio, erro)) return true;
  *erro = "exportando para " + citar_caminho(destino) + ": " + *erro +
          (no_meio ? "; o que já foi escrito nele pode ter ficado pela metade" : "; ele ficou como estava");
  return false;
}

// ===========================================================================
// Importar

// Cada linha de um CSV de planilha vira um investimento no fim da lista, com
// o id da regra da criação (o maior mais um, e assim por diante), numa
// gravação só: todas as linhas ou nenhuma. A gravação lê o CSV aberto de novo
// a cada tentativa, sem ele ficar inteiro em memória.
bool importar_investimentos(const std::string& arquivo, const std::string& origem, std::string* erro) {
  Descritor csv;
  if (Erro falha = sistema().abrir_arquivo_comum(origem, &csv)) {
    *erro = "importando " + citar_caminho(origem) + ": " + descrever(falha) + "; nada foi importado";
    return false;
  }
  Feito feito;
  Gravacao gravacao = gravar_mudanca(arquivo, Importar{csv.numero, origem}, &feito, erro);
  csv.fechar_agora();
  if (gravacao == Gravacao::erro) {
    *erro += "; nada foi importado";
    return false;
  }
  escrever(contar_investimentos(feito.quantos) + (feito.quantos == 1 ? " importado de " : " importados de ") +
           citar_caminho(origem) +
           (feito.quantos == 0 ? "; a lista ficou como estava\n"
                               : "; o total agora é R$" + formatar_inteiro_128(feito.total) + "\n"));
  return true;
}
