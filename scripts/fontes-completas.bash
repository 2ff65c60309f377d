# Lido com source por scripts/baixar-fontes e scripts/instalar-dependencias:
# o único lugar que diz quando as fontes de uma biblioteca em build-fontes/
# contam como baixadas. Conta um diretório FONTE-VERSÃO/ que tem os arquivos
# que a compilação usa dele; um que um download interrompido deixou vazio ou
# pela metade não conta, e o baixar-fontes o apaga e baixa de novo.

# Os arquivos de cada fonte que a CMakeLists.txt compila ou inclui.
declare -A arquivos_das_fontes=(
  [simdjson]="singleheader/simdjson.cpp singleheader/simdjson.h"
  [utf8proc]="utf8proc.c utf8proc_data.c utf8proc.h"
  [libcsv]="libcsv.c csv.h"
)

# Sai com 0 se a fonte está na tabela acima.
conhecer_fonte() {
  [ -n "${arquivos_das_fontes[$1]+sim}" ]
}

# Diz o primeiro diretório FONTE-*/ completo em DIRETORIO (sem a barra do
# fim) e sai com 0; sem nenhum completo, não diz nada e sai com 1.
achar_fonte_completa() {
  local diretorio=$1 fonte=$2 candidato arquivo
  for candidato in "$diretorio/$fonte"-*/; do
    [ -d "$candidato" ] || continue
    for arquivo in ${arquivos_das_fontes[$fonte]}; do
      [ -f "$candidato$arquivo" ] || continue 2
    done
    echo "${candidato%/}"
    return 0
  done
  return 1
}
