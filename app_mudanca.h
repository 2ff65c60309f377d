// COFRALI: uma mudança no arquivo de dados, como dado.
//
// Cada ação diz o que quer com o que o usuário digitou, e nada mais: criar
// com um nome e um valor, editar um id, excluir um id, importar um CSV
// aberto, restaurar uma versão, trocar a lista inteira. A gravação
// (app_arquivo.h) aplica a mudança ao conteúdo que o arquivo tem na hora, num
// switch só, e devolve o que ela fez (Feito) para a confirmação: nenhuma
// função volta à ação no meio do caminho. Um id ou um valor digitado só é
// convertido quando há um registro com que compará-lo: numa lista vazia, um
// id que não é número não faz nada.
#pragma once

#include "app_investimento.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

/// Um investimento no fim, com o maior id da lista mais um (1 na vazia).
struct Criar {
  std::string nome;
  int64_t valor = 0;
};

/// A `ocorrencia`-ésima ocorrência do id (num arquivo editado à mão, um id
/// pode se repetir) ganha o nome e o valor digitados; vazios, ficam os de
/// antes.
struct Editar {
  std::string id, nome, valor;
  size_t ocorrencia = 1;
};

/// A primeira ocorrência do id sai da lista.
struct Excluir {
  std::string id;
};

/// Cada linha do CSV aberto em `csv` vai para o fim, com ids novos, na regra
/// da criação; `origem` é como o usuário o nomeou, para as mensagens.
struct Importar {
  int csv = -1;
  std::string origem;
};

/// A lista inteira passa a ser, byte a byte, a versão guardada com este
/// nome (app_versoes.h), lida antes como uma lista de investimentos. O
/// `passo` diz o que o usuário pediu (--restaurar N, --desfazer,
/// --refazer), para a nota da versão e para a caminhada: `ordem` é o número
/// da restaurada e `topo` o de onde a caminhada partiu (0: ela começa agora,
/// e o topo é a versão que esta gravação guarda).
struct Restaurar {
  enum class Passo { restaurar, desfazer, refazer };
  std::string versao;
  Passo passo = Passo::restaurar;
  uint64_t ordem = 0;
  uint64_t topo = 0;
};

/// A lista inteira passa a ser esta, seja o que for que o arquivo tenha.
struct Substituir {
  std::vector<Investimento> lista;
};

using Mudanca = std::variant<Criar, Editar, Excluir, Importar, Restaurar, Substituir>;

/// O que a mudança fez, para a confirmação.
struct Feito {
  Investimento investimento;           // o criado, o alterado ou o excluído
  std::optional<int64_t> id;           // o id digitado, se chegou a ser convertido
  size_t com_o_id = 0;                 // quantos registros do arquivo têm o id (editar, excluir)
  size_t quantos = 0;                  // os importados, ou os da versão restaurada
  __int128 total = 0;                  // a lista depois de importar, ou a versão restaurada
  // A lista que a mudança substituiu, somada enquanto era lida (sem valor,
  // se ela não foi lida inteira): vai para a nota da versão guardada.
  std::string nome_antes;              // o nome do alterado antes, citado e cortado (resumir_digitado)
  std::optional<size_t> quantos_antes;
  __int128 total_antes = 0;
};
