// COFRALI: a lista na linha de comando: --listar e --buscar, na ordem do
// arquivo ou numa de --ordem.
//
// A mesma tabela da listagem do menu, e no fim uma linha com a conta e o
// total do que ela mostrou. Como a listagem, a tela lê o arquivo em partes
// (app_partes.h) e nunca guarda a lista: uma passada escolhe e mede os
// registros; na ordem do arquivo, a seguinte escreve as linhas; numa ordem,
// só os pares (chave, posição) são ordenados, e cada passada seguinte
// guarda numa janela de memória os registros de uma faixa da saída
// ordenada, de que as linhas saem.
#pragma once

#include "app_busca.h"

#include <cstddef>
#include <optional>
#include <string>

struct ConsultaDaLista {
  std::optional<std::string> busca;  // o texto que o nome contém (--buscar); sem valor, todos
  Ordem ordem = Ordem::arquivo;
};

/// Escreve a tabela e a linha do fim (ou, numa busca sem nenhum achado, a
/// linha que diz isso), com quantos a tabela mostrou em *mostrados. false com
/// *erro se o arquivo não pode ser lido (antes de qualquer linha), ou se ele
/// mudou no lugar enquanto era lido.
bool mostrar_lista(const std::string& arquivo, const ConsultaDaLista& consulta, size_t* mostrados,
                   std::string* erro);
