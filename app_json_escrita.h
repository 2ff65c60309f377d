// COFRALI: a forma escrita do arquivo de dados e o seu escritor.
//
// A forma escrita, byte a byte, é a única que o programa grava: uma lista
// JSON numa linha só, sem fim de linha, com os registros separados por ", "
// e cada um como {"id": 1, "nome": "celular", "valor": 1500}, seguido dos
// membros a mais que um arquivo editado à mão trouxer. A lista vazia é "[]".
// Números em decimal simples; nos textos, \" \\ \b \f \n \r \t e \uhhhh
// minúsculo para todo o resto que não é ASCII imprimível (par substituto
// acima de U+FFFF). O arquivo é sempre ASCII imprimível.
//
//   ListaEscrita                    uma lista sendo escrita aos pedaços
//   abrir_lista, fechar_lista       o começo e o fim dela
//   acrescentar_investimento_json   um registro
//   acrescentar_registro_gravado    um registro que já está na forma escrita
//   codificar_investimentos         a lista inteira de uma vez
//
// Os pedaços de texto são os mesmos que o leitor rápido espera, definidos
// num lugar só (app_json_forma.h). Nada aqui toca o disco.
#pragma once

#include "app_investimento.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// Uma lista sendo escrita aos pedaços: o texto que ainda não saiu (quem
/// escreve o leva embora e o esvazia quando quiser) e se a lista já tem algum
/// registro, que decide o separador antes do próximo.
struct ListaEscrita {
  std::string texto;
  bool algum = false;
};

/// Começa uma lista nova em *lista.
void abrir_lista(ListaEscrita* lista);

/// Acrescenta um registro na forma escrita. Com `entregar`, um nome de
/// megabytes entra aos pedaços de cerca de 64 KiB, cortados entre dois
/// caracteres, com `entregar` (que pode esvaziar lista->texto) depois de cada
/// um.
void acrescentar_investimento_json(ListaEscrita* lista, const Investimento& investimento,
                                   const std::function<void()>& entregar = {});

/// Acrescenta um registro que já está na forma escrita (como os leitores o
/// entregam).
void acrescentar_registro_gravado(ListaEscrita* lista, std::string_view como_gravado);

/// Acrescenta o fim da lista.
void fechar_lista(ListaEscrita* lista);

/// A forma escrita da lista inteira.
std::string codificar_investimentos(const std::vector<Investimento>& investimentos);
