// Saída no console: linhas coloridas, a linha separadora e a faixa de abertura.
//
// Toda a saída do programa passa por escrever(), que guarda o texto num
// buffer e só o entrega ao sistema em descarregar_saida() (ou quando o buffer
// enche). Assim uma listagem de um milhão de linhas custa poucas chamadas ao
// sistema, e quem lê uma linha do usuário descarrega antes o prompt.
#pragma once

#include <string>
#include <string_view>

/// Acrescenta o texto, sem mudança, à saída padrão.
void escrever(std::string_view texto);

/// Entrega ao sistema o que está no buffer da saída padrão. Devolve false se
/// a saída padrão já falhou alguma vez (falha_da_saida diz por quê).
bool descarregar_saida();

/// O errno da primeira falha ao escrever na saída padrão, ou 0.
int falha_da_saida();

/// Escreve o texto, sem mudança, na saída de erros, depois de descarregar a
/// saída padrão.
void escrever_erro(std::string_view texto);

/// Escreve "cofrali: erro: ", o texto e o fim da linha na saída de erros: o
/// que não pôde ser feito, e por quê.
void relatar_erro(std::string_view texto);

/// Escreve "cofrali: aviso: ", o texto e o fim da linha na saída de erros:
/// algo que o usuário deve saber, mas que não impediu a ação.
void escrever_aviso(std::string_view texto);

/// Escreve "cofrali: dica: ", o texto e o fim da linha na saída de erros: o
/// próximo passo para quem ficou sem saber o que fazer.
void escrever_dica(std::string_view texto);

/// Como o usuário diz que a entrada acabou, neste sistema ("Ctrl+D").
std::string_view descrever_fim_da_entrada();

/// Onde o usuário deste sistema acha o manual ("man cofrali").
std::string_view descrever_manual();

/// Cada uma escreve `palavra` na sua cor, volta à cor normal e termina a
/// linha; com NO_COLOR não vazio no ambiente, sem as cores.
void vermelho(std::string_view palavra);
void verde(std::string_view palavra);
void amarelo(std::string_view palavra);
void azul(std::string_view palavra);

/// O texto na cor e a volta à cor normal, sem terminar a linha, para quem
/// monta uma linha com uma parte colorida (as barras do resumo); com
/// NO_COLOR, só o texto.
std::string pintar_de_verde(std::string_view texto);
std::string pintar_de_vermelho(std::string_view texto);

/// Escreve a linha de 82 hífens que separa as telas.
void separar_por_linha();

/// Escreve a faixa de abertura: separador, COFRALI em blocos verdes, o
/// convite e outro separador.
void apresentar_programa();

enum class LeituraDeLinha { linha, fim, grande_demais, falha };

/// Lê uma linha da entrada padrão, sem o fim de linha (LF ou CR LF). Devolve
/// `fim` quando não há mais nada a ler, `falha` quando a entrada não pode ser
/// lida (falha_da_entrada diz por quê), e `grande_demais` quando a linha não
/// coube na memória: o resto dela é descartado e *linha fica vazia.
LeituraDeLinha ler_linha(std::string* linha);

/// O errno da leitura da entrada padrão que falhou, ou 0.
int falha_da_entrada();
