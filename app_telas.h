// COFRALI: as telas que mostram a lista, a inicial e a listagem.
//
// Cada tela lê o arquivo de novo (nada fica guardado entre uma tela e
// outra), escreve o que mostra na saída padrão e, se o arquivo não pode ser
// lido ou não é uma lista de investimentos, devolve false e explica em *erro,
// sem ter escrito nada da tabela. Um arquivo que não existe é a lista vazia.
#pragma once

#include "app_investimento.h"
#include "app_tabela.h"

#include <cstdint>
#include <string>

/// A tela inicial: a linha verde com o total investido e a tabela dos cinco
/// primeiros.
bool exibir_inicio(const std::string& arquivo, std::string* erro);

/// Quem abre o programa num diretório sem o arquivo de dados ouve, depois da
/// tela inicial, que a lista vazia é por isso.
void avisar_se_nao_ha_arquivo(const std::string& arquivo);

/// A listagem: a tabela de todos os investimentos, na ordem do arquivo.
bool listar_investimentos(const std::string& arquivo, std::string* erro);

// ---------------------------------------------------------------------------
// O que as listagens da linha de comando (app_tela_da_lista.h) usam da
// listagem

/// As medidas das colunas de todos os registros. Dos números basta guardar o
/// menor e o maior: o mais largo de uma coluna de inteiros é sempre um dos
/// dois, e assim nenhum número é escrito só para ser medido.
struct Medidas {
  bool algum = false;
  Investimento menor{INT64_MAX, "", INT64_MAX, {}}, maior{INT64_MIN, "", INT64_MIN, {}};
  size_t largura_do_nome = 0;
  std::string rascunho;
};

/// Alarga as medidas para caber o investimento.
void medir_mais_um(Medidas& medidas, const Investimento& investimento);
/// Junta a *medidas as de uma parte.
void juntar_medidas(const Medidas& parte, Medidas* medidas);
/// Alarga as colunas da tabela para caber tudo o que as medidas viram.
void alargar_tabela(Tabela* tabela, const Medidas& medidas, std::string* rascunho);

/// Acrescenta a *saida a linha do investimento e a entrega à saída quando o
/// que se juntou já é bastante; com a coluna de um nome enorme, aos pedaços.
void escrever_investimento(const Tabela& tabela, const Investimento& investimento, std::string* rascunho,
                           std::string* saida);
/// Os títulos e os traços, aos pedaços se a coluna de um nome é enorme.
void escrever_cabecalho_aos_poucos(const Tabela& tabela, std::string* saida);
